// The fatal-signal watcher. A signal handler may only do async-signal-safe
// work, so the handler writes the signal number into a pipe and parks the
// faulting thread; a watcher thread reads it and does the report (stacks,
// console, remote record, crash file) and ends the process.
#include "utilities/paniclog/paniclog.h"

#include "utilities/paniclog/internal.h"
#include "utilities/paniclog/task_guard.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace sonavell::paniclog {

namespace {

// In the order the watcher asks for them.
constexpr std::array kWatchedSignals { SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP };
constexpr int kSignalExitBase = 128;
// The report takes stacks and may post for up to kReportSendDeadline. If it
// hangs longer (the faulting thread died holding a lock the report needs),
// a second thread ends the process with the right status anyway.
constexpr std::chrono::seconds kReportGiveUp { 15 };

int g_noticePipe[2] = { -1, -1 };
int g_giveUpPipe[2] = { -1, -1 };

void onFatalSignal(int signal)
{
    unsigned char notice = static_cast<unsigned char>(signal);
    ssize_t ignored = ::write(g_noticePipe[1], &notice, 1);
    (void)ignored;
    // Park this thread: returning would re-run the faulting instruction, and
    // the watcher ends the process.
    for (;;)
        ::pause();
}

int readNotice(int fd)
{
    unsigned char notice = 0;
    for (;;) {
        ssize_t got = ::read(fd, &notice, 1);
        if (got == 1)
            return notice;
        if (got < 0 && errno == EINTR)
            continue;
        return -1;
    }
}

void watch(std::string accessToken)
{
    int signal = readNotice(g_noticePipe[0]);
    if (signal < 0)
        return;
    unsigned char notice = static_cast<unsigned char>(signal);
    ssize_t ignored = ::write(g_giveUpPipe[1], &notice, 1);
    (void)ignored;

    auto allStacks = CaptureAllTaskStacks();
    auto name = SignalName(signal);
    auto text = fmt::format("Received fatal signal: {}", name);
    internal::printToStandardError(text + "\n");

    if (!accessToken.empty()) {
        auto stackText = fmt::format("Fatal signal: {}\n\n{}\n{}", name, internal::kAllStacksHeading, allStacks);
        auto sent = SendPanicLog(std::chrono::steady_clock::now() + kReportSendDeadline, accessToken, text, stackText);
        if (!sent)
            internal::printToStandardError(fmt::format("Failed to send signal log to API: {}\n", sent.error().message()));
    }

    writeCrashLog(text, fmt::format("Signal: {}", name), allStacks);
    internal::endProcess(kSignalExitBase + signal);
}

void giveUpLater()
{
    int signal = readNotice(g_giveUpPipe[0]);
    if (signal < 0)
        return;
    auto until = std::chrono::steady_clock::now() + kReportGiveUp;
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_until(until);
    static constexpr char kMessage[] = "fatal signal report did not finish in time\n";
    ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    ::_exit(kSignalExitBase + signal);
}

} // namespace

void SetupSignalHandler(std::string accessToken)
{
    static std::atomic<bool> installed { false };
    if (installed.exchange(true))
        return;
    if (::pipe2(g_noticePipe, O_CLOEXEC) != 0 || ::pipe2(g_giveUpPipe, O_CLOEXEC) != 0) {
        internal::printToStandardError(fmt::format("cannot watch fatal signals: {}\n", std::strerror(errno)));
        return;
    }

    // The watcher threads must never be the ones a fatal signal parks.
    sigset_t watched, previous;
    sigemptyset(&watched);
    for (int signal : kWatchedSignals)
        sigaddset(&watched, signal);
    ::pthread_sigmask(SIG_BLOCK, &watched, &previous);
    try {
        std::thread(watch, std::move(accessToken)).detach();
        std::thread(giveUpLater).detach();
    } catch (const std::exception& error) {
        internal::printToStandardError(fmt::format("cannot watch fatal signals: {}\n", error.what()));
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    for (int signal : kWatchedSignals) {
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        // The stack-request signal stays open so a parked thread still shows
        // where it faulted.
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace sonavell::paniclog
