#pragma once
// A helper program for tests that says it is ready by writing one line to its
// file descriptor 3, as servers started with "-displayfd 3" or
// "--print-address=3" do. Waiting for that line, not for a fixed time, is what
// makes a test start only once the server accepts clients.
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sonavell::testing {

class ReportingChild {
public:
    // Starts argv[0] (looked up on PATH) with a pipe as its fd 3 and its
    // standard streams on /dev/null, then waits up to `limit` for the first
    // line it writes to fd 3. firstLine() stays empty when the program could
    // not start, closed fd 3 without a line, or stayed silent too long.
    ReportingChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit);
    // Ends the program (SIGTERM) and reaps it.
    ~ReportingChild();
    ReportingChild(const ReportingChild&) = delete;
    ReportingChild& operator=(const ReportingChild&) = delete;

    // Without its line ending.
    const std::string& firstLine() const { return m_firstLine; }

private:
    pid_t m_pid = -1;
    std::string m_firstLine;
};

} // namespace sonavell::testing
