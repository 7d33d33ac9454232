// The fatal-signal watcher. A signal handler may only do async-signal-safe
// work, so the handler writes the signal number into a pipe and parks the
// faulting thread; a watcher thread reads it and does the report (stacks,
// console, remote record, crash file) and ends the process.
#include "utilities/paniclog/paniclog.h"

#include "common/private_folder.h"
#include "utilities/config/config.h"
#include "utilities/paniclog/internal.h"
#include "utilities/paniclog/task_guard.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace sonavell::paniclog {

namespace {

// In the order the watcher asks for them.
constexpr std::array kWatchedSignals { SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP };
// The report takes stacks and may post for up to kReportSendDeadline. If it
// hangs (the parked thread holds a lock the report needs, malloc's for one),
// a second thread writes a crash file without stacks using nothing but system
// calls and ends the process with the right status anyway.
constexpr std::chrono::seconds kReportGiveUpWithoutToken { 5 };
constexpr std::chrono::seconds kReportGiveUpWithToken { 15 };

// Made when the watcher is installed, so the fallback allocates nothing.
std::string g_crashFolder;
std::string g_appFolder;
std::chrono::seconds g_giveUpAfter = kReportGiveUpWithoutToken;
internal::FatalReportProgress g_report;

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

    internal::reportFatalSignal(signal, accessToken, g_report);
    internal::endProcess(internal::kSignalExitBase + signal);
}

// Appends to a fixed buffer; never allocates.
class FixedText {
public:
    void add(const char* text)
    {
        while (*text && m_length < sizeof m_buffer)
            m_buffer[m_length++] = *text++;
    }
    const char* data() const { return m_buffer; }
    std::size_t size() const { return m_length; }

private:
    char m_buffer[1024];
    std::size_t m_length = 0;
};

void writeWhole(int fd, const FixedText& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        done += static_cast<std::size_t>(put);
    }
}

void writeFallbackCrashFile(int signal)
{
    if (g_crashFolder.empty())
        return;
    ::mkdir(g_appFolder.c_str(), kPrivateFolderMode);
    ::mkdir(g_crashFolder.c_str(), kPrivateFolderMode);

    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char stamp[32];
    char time[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &local);
    long offset = local.tm_gmtoff;
    char zone[8] = "Z";
    if (offset != 0) {
        long magnitude = offset < 0 ? -offset : offset;
        long hours = magnitude / 3600;
        long minutes = (magnitude % 3600) / 60;
        zone[0] = offset < 0 ? '-' : '+';
        zone[1] = static_cast<char>('0' + hours / 10);
        zone[2] = static_cast<char>('0' + hours % 10);
        zone[3] = ':';
        zone[4] = static_cast<char>('0' + minutes / 10);
        zone[5] = static_cast<char>('0' + minutes % 10);
        zone[6] = '\0';
    }

    FixedText path;
    path.add(g_crashFolder.c_str());
    path.add("/crash_");
    path.add(stamp);
    path.add(".log");
    char pathText[sizeof(FixedText)];
    std::size_t length = std::min(path.size(), sizeof pathText - 1);
    std::memcpy(pathText, path.data(), length);
    pathText[length] = '\0';

    const char* name = internal::watchedSignalName(signal);
    FixedText content;
    content.add("Crash Report - Sonavell Desktop v");
    content.add(kVersion.data());
    content.add("\nTime: ");
    content.add(time);
    content.add(zone);
    content.add("\nPanic: Received fatal signal: ");
    content.add(name);
    content.add("\n\n");
    content.add(internal::kFailingStackHeading.data());
    content.add("\nSignal: ");
    content.add(name);
    content.add("\n\n");
    content.add(internal::kAllStacksHeading.data());
    content.add("\n  (unavailable: the report did not finish)\n");

    int fd = ::open(pathText, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0)
        return;
    writeWhole(fd, content);
    ::close(fd);
}

void giveUpLater()
{
    int signal = readNotice(g_giveUpPipe[0]);
    if (signal < 0)
        return;
    auto until = std::chrono::steady_clock::now() + g_giveUpAfter;
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_until(until);
    if (!g_report.printed) {
        FixedText line;
        line.add("Received fatal signal: ");
        line.add(internal::watchedSignalName(signal));
        line.add("\n");
        writeWhole(STDERR_FILENO, line);
    }
    if (!g_report.crashFileWritten)
        writeFallbackCrashFile(signal);
    ::_exit(internal::kSignalExitBase + signal);
}

} // namespace

void SetupSignalHandler(std::string accessToken)
{
    static std::atomic<bool> installed { false };
    if (installed.exchange(true))
        return;
    g_giveUpAfter = accessToken.empty() ? kReportGiveUpWithoutToken : kReportGiveUpWithToken;
    if (auto home = config::HomeDirectory()) {
        g_appFolder = (*home / config::kAppFolderName).string();
        g_crashFolder = (*home / config::kAppFolderName / kCrashFolderName).string();
    }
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
