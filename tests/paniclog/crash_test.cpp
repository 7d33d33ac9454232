// Behaviours that end the process, watched from outside in a child process.
#include "http_capture.h"
#include "support/test_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace sonavell::paniclog {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The crash helper in a child process with a home folder of its own; its
// standard output comes through a pipe, its standard error goes to a file.
class Child {
public:
    explicit Child(std::vector<std::string> args)
        : m_home(testing::makeTempDir("child-home"))
    {
        int out[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        auto errorPath = (m_home / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            if (!std::string_view(*entry).starts_with("HOME="))
                environment.emplace_back(*entry);
        environment.push_back("HOME=" + m_home.string());
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        args.insert(args.begin(), CRASH_HELPER_PATH);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        EXPECT_EQ(::posix_spawn(&m_pid, CRASH_HELPER_PATH, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_stdout = ::fdopen(out[0], "r");
    }

    ~Child()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_stdout)
            std::fclose(m_stdout);
    }

    // The next line of standard output, or empty at its end.
    std::string readLine()
    {
        char buffer[512];
        if (!std::fgets(buffer, sizeof buffer, m_stdout))
            return {};
        std::string line(buffer);
        if (line.ends_with('\n'))
            line.pop_back();
        return line;
    }

    // The exit status; -1 when the child did not exit normally.
    int wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid() const { return m_pid; }
    std::string errors() const { return readFile(m_home / "stderr.txt"); }

    std::vector<std::string> crashFiles() const
    {
        std::vector<std::string> contents;
        auto folder = m_home / ".sonavell" / "crashes";
        if (fs::exists(folder))
            for (auto const& entry : fs::directory_iterator(folder))
                contents.push_back(readFile(entry.path()));
        return contents;
    }

private:
    fs::path m_home;
    pid_t m_pid = -1;
    bool m_reaped = false;
    FILE* m_stdout = nullptr;
};

TEST(FatalReport, WithEmitterExitsWithStatusOneAboutTwoSecondsAfterTheEvent)
{
    Child child({ "fatal-emitter" });
    auto event = child.readLine();
    ASSERT_THAT(event, StartsWith("EVENT panic:occurred "));
    std::chrono::steady_clock::time_point eventAt { std::chrono::nanoseconds(std::stoll(event.substr(21))) };
    EXPECT_EQ(child.wait(), 1);
    // The parent sees the exit after it happened, so this bound holds under any load.
    EXPECT_GE(std::chrono::steady_clock::now() - eventAt, std::chrono::seconds(2));

    auto errors = child.errors();
    EXPECT_THAT(errors, StartsWith("PANIC RECOVERED: boom\n"));
    EXPECT_THAT(errors, EndsWith("Fatal panic detected. Exiting application.\n"));
    EXPECT_LT(errors.find("Cleaned stack trace:"), errors.find("Fatal panic detected"));
    ASSERT_EQ(child.crashFiles().size(), 1u);
    EXPECT_THAT(child.crashFiles()[0], HasSubstr("\nPanic: boom\n"));
}

TEST(FatalReport, WithoutEmitterExitsWithStatusOneAndNoEvent)
{
    Child child({ "fatal-no-emitter" });
    EXPECT_EQ(child.readLine(), "");
    EXPECT_EQ(child.wait(), 1);
    EXPECT_THAT(child.errors(), EndsWith("Fatal panic detected. Exiting application.\n"));
}

TEST(SignalWatcher, EachWatchedSignalEndsTheProcessWith128PlusItsNumber)
{
    struct Case {
        int signal;
        const char* name;
    };
    const Case cases[] = {
        { SIGABRT, "aborted" },
        { SIGBUS, "bus error" },
        { SIGFPE, "floating point exception" },
        { SIGILL, "illegal instruction" },
        { SIGSEGV, "segmentation fault" },
        { SIGTRAP, "trace/breakpoint trap" },
    };
    for (auto const& [signal, name] : cases) {
        SCOPED_TRACE(name);
        Child child({ "wait-for-signal" });
        ASSERT_EQ(child.readLine(), "READY");
        ::kill(child.pid(), signal);
        EXPECT_EQ(child.wait(), 128 + signal);
        EXPECT_EQ(child.errors(), fmt::format("Received fatal signal: {}\n", name));
        auto files = child.crashFiles();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_THAT(files[0], HasSubstr(fmt::format("\nPanic: Received fatal signal: {}\n", name)));
        EXPECT_THAT(files[0], HasSubstr(fmt::format("\nSignal: {}\n", name)));
    }
}

TEST(SignalWatcher, FaultInATaskIsReportedWithTheFaultingStack)
{
    Child child({ "segv-in-task" });
    EXPECT_EQ(child.wait(), 139);
    EXPECT_EQ(child.errors(), "Received fatal signal: segmentation fault\n");
    auto files = child.crashFiles();
    ASSERT_EQ(files.size(), 1u);
    auto task = files[0].find("task \"crasher\"");
    ASSERT_NE(task, std::string::npos) << files[0];
    EXPECT_THAT(files[0].substr(task), HasSubstr("dereferenceNull"));
}

TEST(SignalWatcher, ReportThatCannotAllocateStillLeavesACrashFileAndTheStatus)
{
    Child child({ "segv-while-allocations-hang" });
    EXPECT_EQ(child.wait(), 139);
    EXPECT_EQ(child.errors(), "Received fatal signal: segmentation fault\n");
    auto files = child.crashFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0], StartsWith("Crash Report - Sonavell Desktop v0.1.0\nTime: "));
    EXPECT_THAT(files[0], HasSubstr("\nPanic: Received fatal signal: segmentation fault\n\n"));
    EXPECT_THAT(files[0], HasSubstr("\nSignal: segmentation fault\n"));
}

TEST(SignalWatcher, TaskStartedFromAThreadThatBlocksAllSignalsIsStillReported)
{
    Child child({ "segv-in-task-from-blocked-thread" });
    EXPECT_EQ(child.wait(), 139);
    auto files = child.crashFiles();
    ASSERT_EQ(files.size(), 1u);
    auto task = files[0].find("task \"crasher\"");
    ASSERT_NE(task, std::string::npos) << files[0];
    EXPECT_THAT(files[0].substr(task), HasSubstr("dereferenceNull"));
}

TEST(SignalWatcher, AbortInATaskEndsWithStatus134)
{
    Child child({ "abort-in-task" });
    EXPECT_EQ(child.wait(), 134);
    EXPECT_EQ(child.errors(), "Received fatal signal: aborted\n");
}

TEST(SignalWatcher, WithATokenPostsTheSignalRecordWithoutWritingTheToken)
{
    testing::HttpCapture server(201);
    Child child({ "segv-with-token", server.baseURL() });
    EXPECT_EQ(child.wait(), 139);
    auto requests = server.waitForRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer signal-token");
    auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["message"], "Panic: Received fatal signal: segmentation fault");
    EXPECT_THAT(body["stack_trace"].get<std::string>(), StartsWith("Fatal signal: segmentation fault\n\n"));
    EXPECT_THAT(child.errors(), Not(HasSubstr("signal-token")));
    ASSERT_EQ(child.crashFiles().size(), 1u);
    EXPECT_THAT(child.crashFiles()[0], Not(HasSubstr("signal-token")));
}

TEST(ProcessGuard, FailureOnTheMainThreadIsReportedAndEndsWithStatusOne)
{
    Child child({ "process-guard" });
    EXPECT_EQ(child.wait(), 1);
    auto errors = child.errors();
    EXPECT_THAT(errors, StartsWith("Application crashed: main boom\nPANIC RECOVERED: main boom\n"));
    EXPECT_THAT(errors, Not(HasSubstr("Fatal panic detected")));
    ASSERT_EQ(child.crashFiles().size(), 1u);
    EXPECT_THAT(child.crashFiles()[0], HasSubstr("task \"main\""));
}

TEST(ProcessGuard, UncaughtFailureOutsideGuardsShowsAllStacksAndEndsWithStatusTwo)
{
    Child child({ "unguarded-thread" });
    EXPECT_EQ(child.wait(), 2);
    auto errors = child.errors();
    EXPECT_THAT(errors, StartsWith("fatal error: startup boom\n"));
    EXPECT_THAT(errors, HasSubstr("Stacks of all tasks:"));
}

} // namespace
} // namespace sonavell::paniclog
