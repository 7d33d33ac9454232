#pragma once
// What std::system and pclose report about a command, in one form.
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace sonavell::testing {

// The command's exit code, or -1 when it did not exit by itself (a POSIX
// signal ended it). Windows reports the exit code as it is.
inline int exitCodeOf(int status)
{
#ifdef _WIN32
    return status;
#else
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

} // namespace sonavell::testing
