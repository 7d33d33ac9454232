#include "support/reporting_child.h"

#include <gtest/gtest.h>

namespace sonavell::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> shell(const std::string& script) { return { "sh", "-c", script }; }

TEST(ReportingChild, ReadsOnlyTheFirstLineOnFd3AndNothingElse)
{
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::chrono::milliseconds limit;
        std::string expected;
    } cases[] = {
        { "a line in pieces", shell("printf ab >&3; sleep 0.1; printf 'c\\nlater\\n' >&3; exec sleep 60"), 30s, "abc" },
        { "standard output is not the report", shell("echo noise; echo noise >&2; echo ready >&3; exec sleep 60"), 30s, "ready" },
        { "exits without a line", shell("printf partial >&3; exit 0"), 30s, "" },
        { "missing program", { "sonavell-no-such-program" }, 30s, "" },
        { "silent past the limit", shell("exec sleep 60"), 200ms, "" },
    };
    for (const auto& c : cases) {
        ReportingChild child(c.argv, c.limit);
        EXPECT_EQ(child.firstLine(), c.expected) << c.what;
    }
}

} // namespace
} // namespace sonavell::testing
