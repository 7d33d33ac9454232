#include "support/session_bus.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sonavell::testing {

namespace {
constexpr int kStartTimeoutMs = 20000;
}

SessionBus::SessionBus()
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    m_pid = ::fork();
    if (m_pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return;
    }
    if (m_pid == 0) {
        ::dup2(pipeFds[1], 3);
        int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        // It complains that it may not raise its file limit; nothing a test can act on.
        ::dup2(devNull, 2);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3",
            static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string printed;
    pollfd pfd{pipeFds[0], POLLIN, 0};
    while (printed.find('\n') == std::string::npos && ::poll(&pfd, 1, kStartTimeoutMs) > 0) {
        char buffer[256];
        auto got = ::read(pipeFds[0], buffer, sizeof(buffer));
        if (got <= 0)
            break;
        printed.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    if (auto end = printed.find('\n'); end != std::string::npos)
        m_address = printed.substr(0, end);
}

SessionBus::~SessionBus()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

} // namespace sonavell::testing
