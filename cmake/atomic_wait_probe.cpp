#include <bits/atomic_wait.h>
