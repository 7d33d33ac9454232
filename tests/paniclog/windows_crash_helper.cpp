// Windows: runs one fatal scenario in its own process, so the tests can watch
// the exit status, standard error and crash file from outside.
// Usage: windows_crash_helper <scenario>
#include "utilities/paniclog/paniclog.h"
#include "utilities/paniclog/task_guard.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace paniclog = sonavell::paniclog;

namespace crash_helper {

// A global the compiler cannot prove null, so the store below really faults.
int* volatile g_nowhere = nullptr;
volatile int g_zero = 0;
volatile int g_seven = 7;

[[gnu::noinline]] void dereferenceNull()
{
    int* target = g_nowhere;
    *target = 1;
}

// Not 1 / x, which the compiler turns into comparisons that never divide.
[[gnu::noinline]] int divideByZero() { return g_seven / g_zero; }

} // namespace crash_helper

namespace {

[[noreturn]] void waitForever()
{
    for (;;)
        ::Sleep(INFINITE);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 64;
    std::string scenario = argv[1];
    paniclog::SetupSignalHandler("");
    // A listed task that only waits, so the report has another thread's
    // stack to take; running (and so listed) before anything fails.
    HANDLE sleeping = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    paniclog::Go("sleeper", {}, [sleeping] {
        ::SetEvent(sleeping);
        waitForever();
    });
    ::WaitForSingleObject(sleeping, INFINITE);
    if (scenario == "access-violation-in-task")
        paniclog::Go("crasher", {.accessToken = {}, .exit = paniclog::Exit::No, .emitter = {}}, [] { crash_helper::dereferenceNull(); });
    else if (scenario == "divide-by-zero-in-task")
        paniclog::Go("crasher", {.accessToken = {}, .exit = paniclog::Exit::No, .emitter = {}}, [] { crash_helper::divideByZero(); });
    else if (scenario == "abort-in-task")
        paniclog::Go("aborter", {}, [] { std::abort(); });
    else
        return 64;
    waitForever();
}
