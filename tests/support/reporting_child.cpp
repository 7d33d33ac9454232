#include "support/reporting_child.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sonavell::testing {

namespace {

constexpr int kReportFd = 3;

class SpawnActions {
public:
    SpawnActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnActions()
    {
        if (m_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_ok = false;
};

// Reads until the first line ending, the end of the pipe, or the deadline.
std::string readFirstLine(int fd, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string printed;
    while (printed.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd pfd { fd, POLLIN, 0 };
        int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char buffer[256];
        auto got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return {};
        printed.append(buffer, static_cast<std::size_t>(got));
    }
    return printed.substr(0, printed.find('\n'));
}

} // namespace

ReportingChild::ReportingChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
    if (argv.empty())
        return;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // Both ends are close-on-exec, so the child keeps only the copy made as
    // fd 3 (a dup2 onto the same number also clears that flag).
    SpawnActions actions;
    bool prepared = actions.ok()
        && ::posix_spawn_file_actions_adddup2(actions.get(), pipeFds[1], kReportFd) == 0
        && ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0
        && ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0
        && ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
    pid_t pid = -1;
    if (prepared && ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ) == 0)
        m_pid = pid;
    // Closed here so that a child which exits ends the read at once.
    ::close(pipeFds[1]);
    if (m_pid > 0)
        m_firstLine = readFirstLine(pipeFds[0], limit);
    ::close(pipeFds[0]);
}

ReportingChild::~ReportingChild()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

} // namespace sonavell::testing
