// The fatal-failure watcher on Windows. Faults arrive as exceptions: the
// process's unhandled-exception filter maps each onto the POSIX signal of the
// same meaning, wakes a watcher thread and parks the faulting thread; the
// watcher makes the same report as on POSIX (stacks, console, remote record,
// crash file) and ends the process with status 128 + that signal. abort()
// raises SIGABRT through the C runtime, which takes the same path.
#include "utilities/paniclog/paniclog.h"

#include "utilities/config/config.h"
#include "utilities/paniclog/internal.h"
#include "utilities/paniclog/task_guard.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <fmt/format.h>

namespace sonavell::paniclog {

namespace {

// If the report hangs (the parked thread holds a lock it needs), the process
// still ends with the right status after this long.
constexpr std::chrono::seconds kReportGiveUpWithoutToken { 5 };
constexpr std::chrono::seconds kReportGiveUpWithToken { 15 };

HANDLE g_notice = nullptr;
std::atomic<int> g_signal { 0 };
internal::FatalReportProgress g_report;
std::chrono::seconds g_giveUpAfter = kReportGiveUpWithoutToken;

int signalFor(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_GUARD_PAGE:
        return SIGSEGV;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
        return SIGILL;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
        return SIGFPE;
    case EXCEPTION_BREAKPOINT:
    case EXCEPTION_SINGLE_STEP:
        return internal::kSignalTrap;
    default:
        return 0;
    }
}

// Runs on the failing thread: only wakes the watcher, then waits to be ended.
[[noreturn]] void handOver(int signal)
{
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    ::SetEvent(g_notice);
    for (;;)
        ::Sleep(INFINITE);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception)
{
    int signal = signalFor(exception->ExceptionRecord->ExceptionCode);
    if (signal == 0)
        return EXCEPTION_CONTINUE_SEARCH;
    handOver(signal);
}

void onAbort(int) { handOver(internal::kSignalAbort); }

void watch(std::string accessToken)
{
    ::WaitForSingleObject(g_notice, INFINITE);
    int signal = g_signal.load();
    internal::reportFatalSignal(signal, accessToken, g_report);
    internal::endProcess(internal::kSignalExitBase + signal);
}

void giveUpLater()
{
    ::WaitForSingleObject(g_notice, INFINITE);
    ::Sleep(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(g_giveUpAfter).count()));
    int signal = g_signal.load();
    if (!g_report.printed) {
        // Static texts only: the report may be stuck on the allocator.
        static const char prefix[] = "Received fatal signal: ";
        const char* name = internal::watchedSignalName(signal);
        DWORD put = 0;
        HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
        ::WriteFile(error, prefix, sizeof prefix - 1, &put, nullptr);
        ::WriteFile(error, name, static_cast<DWORD>(std::char_traits<char>::length(name)), &put, nullptr);
        ::WriteFile(error, "\n", 1, &put, nullptr);
    }
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(internal::kSignalExitBase + signal));
}

} // namespace

void SetupSignalHandler(std::string accessToken)
{
    static std::atomic<bool> installed { false };
    if (installed.exchange(true))
        return;
    g_giveUpAfter = accessToken.empty() ? kReportGiveUpWithoutToken : kReportGiveUpWithToken;
    // Manual reset: both threads wake.
    g_notice = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_notice) {
        internal::printToStandardError(fmt::format("cannot watch fatal failures: error {}\n", ::GetLastError()));
        return;
    }
    try {
        std::thread(watch, std::move(accessToken)).detach();
        std::thread(giveUpLater).detach();
    } catch (const std::exception& error) {
        internal::printToStandardError(fmt::format("cannot watch fatal failures: {}\n", error.what()));
        return;
    }
    // No dialog from the system: the report is ours.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    std::signal(SIGABRT, onAbort);
    ::SetUnhandledExceptionFilter(onUnhandledException);
}

} // namespace sonavell::paniclog
