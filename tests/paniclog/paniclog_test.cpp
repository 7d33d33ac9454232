#include "utilities/paniclog/paniclog.h"
#include "utilities/paniclog/task_guard.h"

#include "http_capture.h"
#include "support/scoped_variable.h"
#include "support/test_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>

#include <sys/stat.h>

// Outside an anonymous namespace so their names show in stacks.
namespace paniclog_test_frames {

[[gnu::noinline]] void throwFromDeepInside()
{
    throw std::runtime_error("boom");
}

[[gnu::noinline]] void parkUntilReleased(std::atomic<int>& parked, std::shared_future<void> release)
{
    parked.fetch_add(1);
    release.wait();
}

} // namespace paniclog_test_frames

namespace sonavell::paniclog {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

fs::path crashFolder() { return testing::testHome() / ".sonavell" / "crashes"; }

std::vector<fs::path> crashFiles()
{
    std::vector<fs::path> files;
    if (fs::exists(crashFolder()))
        for (auto const& entry : fs::directory_iterator(crashFolder()))
            files.push_back(entry.path());
    return files;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        out.push_back(line);
    return out;
}

// A port that refuses connections: a capture server's, after it has gone.
std::string unreachableServer()
{
    testing::HttpCapture gone(200);
    return gone.baseURL();
}

class RecordingEmitter {
public:
    Emitter emitter()
    {
        return [this](const std::string& event) {
            std::lock_guard lock(m_mutex);
            m_events.push_back(event);
        };
    }
    std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class PaniclogTest : public ::testing::Test {
protected:
    void SetUp() override { fs::remove_all(crashFolder()); }
    void TearDown() override { SetLogServerURL(""); }
};

TEST(CleanStackTrace, ShortensOnlyProjectLinesUnderAHomeOrDrivePrefix)
{
    struct Case {
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        { "/home/ann/src/sonavell-desktop/player/play:42", "...sonavell-desktop/player/play:42" },
        { "  at /Users/bo/sonavell-desktop/app.cpp:7 +0x1f", "...sonavell-desktop/app.cpp:7 +0x1f" },
        { "D:\\work\\sonavell-desktop/x:1", "...sonavell-desktop/x:1" },
        { "/home/ann/lib/other/x:5", "/home/ann/lib/other/x:5" },
        { "sonavell-desktop/x:3", "sonavell-desktop/x:3" },
        { "/opt/sonavell-desktop/x:3", "/opt/sonavell-desktop/x:3" },
        { "", "" },
    };
    for (auto const& [line, expected] : cases)
        EXPECT_EQ(cleanStackTrace(line), expected) << line;

    EXPECT_EQ(cleanStackTrace("first\n/home/a/sonavell-desktop/b:1\n\nlast\n"),
        "first\n...sonavell-desktop/b:1\n\nlast\n");
}

TEST(LogPayloadJson, IsCompactOrderedAndEscaped)
{
    LogPayload payload { "sonavell-desktop", "error", "Panic: <a> & b", "", "0.1.0" };
    EXPECT_EQ(ToJson(payload),
        R"({"client":"sonavell-desktop","level":"error","message":"Panic: \u003ca\u003e \u0026 b","stack_trace":"","version":"0.1.0"})");
}

TEST(SignalName, NamesTheWatchedSignalsInLowerCase)
{
    EXPECT_EQ(SignalName(6), "aborted");
    EXPECT_EQ(SignalName(7), "bus error");
    EXPECT_EQ(SignalName(8), "floating point exception");
    EXPECT_EQ(SignalName(4), "illegal instruction");
    EXPECT_EQ(SignalName(11), "segmentation fault");
    EXPECT_EQ(SignalName(5), "trace/breakpoint trap");
}

TEST_F(PaniclogTest, PanicLogRequestCarriesMethodPathHeadersAndBody)
{
    testing::HttpCapture server(201);
    SetLogServerURL(server.baseURL());
    auto sent = SendPanicLog(std::nullopt, "tok-1", "boom <here>", "the stack");
    ASSERT_TRUE(sent.has_value()) << sent.error().message();

    auto requests = server.waitForRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    auto const& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/log");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_EQ(request.headers.at("authorization"), "Bearer tok-1");
    EXPECT_EQ(request.headers.at("user-agent"), "sonavell-desktop/0.1.0");
    EXPECT_EQ(request.body,
        R"({"client":"sonavell-desktop","level":"error","message":"Panic: boom \u003chere\u003e","stack_trace":"the stack","version":"0.1.0"})");
}

TEST_F(PaniclogTest, WarningIsPostedEvenWithEmptyToken)
{
    testing::HttpCapture server(200);
    SetLogServerURL(server.baseURL());
    auto sent = SendWarningLog(std::nullopt, "", "error validating track: t1");
    ASSERT_TRUE(sent.has_value()) << sent.error().message();
    auto requests = server.waitForRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer ");
    EXPECT_EQ(requests[0].body,
        R"({"client":"sonavell-desktop","level":"warning","message":"error validating track: t1","stack_trace":"","version":"0.1.0"})");
}

TEST_F(PaniclogTest, SendersAcceptOnly200And201)
{
    struct Case {
        int status;
        const char* error;
    };
    const Case cases[] = {
        { 200, "" },
        { 201, "" },
        { 204, "server returned status 204" },
        { 401, "server returned status 401" },
        { 500, "server returned status 500" },
    };
    for (auto const& [status, error] : cases) {
        SCOPED_TRACE(status);
        testing::HttpCapture server(status);
        SetLogServerURL(server.baseURL());
        for (auto sent : { SendPanicLog(std::nullopt, "t", "v", "s"), SendWarningLog(std::nullopt, "t", "m") }) {
            if (*error) {
                ASSERT_FALSE(sent.has_value());
                EXPECT_EQ(sent.error().message(), error);
            } else {
                EXPECT_TRUE(sent.has_value());
            }
        }
    }
}

TEST_F(PaniclogTest, SendFailuresNameTheRecordKind)
{
    SetLogServerURL(unreachableServer());
    auto panic = SendPanicLog(std::nullopt, "t", "v", "s");
    ASSERT_FALSE(panic.has_value());
    EXPECT_THAT(panic.error().message(), StartsWith("failed to send log: "));
    auto warning = SendWarningLog(std::nullopt, "t", "m");
    ASSERT_FALSE(warning.has_value());
    EXPECT_THAT(warning.error().message(), StartsWith("failed to send warning log: "));

    SetLogServerURL("no-scheme://[bad");
    auto malformed = SendPanicLog(std::nullopt, "t", "v", "s");
    ASSERT_FALSE(malformed.has_value());
    EXPECT_THAT(malformed.error().message(), StartsWith("failed to create request: "));
    auto malformedWarning = SendWarningLog(std::nullopt, "t", "m");
    ASSERT_FALSE(malformedWarning.has_value());
    EXPECT_THAT(malformedWarning.error().message(), StartsWith("failed to create warning request: "));

    auto expired = SendPanicLog(std::chrono::steady_clock::now() - std::chrono::seconds(1), "t", "v", "s");
    ASSERT_FALSE(expired.has_value());
    EXPECT_THAT(expired.error().message(), StartsWith("failed to send log: "));
}

TEST_F(PaniclogTest, CallerDeadlineEndsARequestTheServerNeverAnswers)
{
    testing::HttpCapture silent(0);
    SetLogServerURL(silent.baseURL());
    auto start = std::chrono::steady_clock::now();
    auto sent = SendPanicLog(start + std::chrono::milliseconds(300), "t", "v", "s");
    ASSERT_FALSE(sent.has_value());
    EXPECT_THAT(sent.error().message(), StartsWith("failed to send log: "));
    // Well below the client's own 10-second limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST_F(PaniclogTest, CrashFileHasNameModeAndContentInOrder)
{
    auto path = writeCrashLog("boom", "frame one\nframe two", "task \"a\":\n  #0 x");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->parent_path(), crashFolder());
    EXPECT_TRUE(std::regex_match(path->filename().string(), std::regex(R"(crash_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.log)")))
        << *path;
    struct stat info {};
    ASSERT_EQ(::stat(path->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(crashFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto content = lines(readFile(*path));
    ASSERT_EQ(content.size(), 11u);
    EXPECT_EQ(content[0], "Crash Report - Sonavell Desktop v0.1.0");
    EXPECT_TRUE(std::regex_match(content[1],
        std::regex(R"(Time: \d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2}))")))
        << content[1];
    EXPECT_EQ(content[2], "Panic: boom");
    EXPECT_EQ(content[3], "");
    EXPECT_EQ(content[5], "frame one");
    EXPECT_EQ(content[6], "frame two");
    EXPECT_EQ(content[7], "");
    EXPECT_EQ(content[4], "Stack of the failing task:");
    EXPECT_EQ(content[8], "Stacks of all tasks:");
    EXPECT_EQ(content[9], "task \"a\":");
    EXPECT_THAT(readFile(*path), ::testing::EndsWith("  #0 x"));
}

TEST_F(PaniclogTest, NoHomeMeansNoCrashFile)
{
    auto path = [] {
        sonavell::testing::ScopedNoHome noHome;
        return writeCrashLog("boom", "s", "a");
    }();
    EXPECT_FALSE(path.has_value());
    EXPECT_TRUE(crashFiles().empty());
}

TEST_F(PaniclogTest, NonFatalReportPrintsWritesEmitsAndLetsTheCallerGoOn)
{
    testing::HttpCapture server(201);
    SetLogServerURL(server.baseURL());
    RecordingEmitter events;

    ::testing::internal::CaptureStderr();
    RunGuarded("failing task", Guard { .accessToken = {}, .exit = Exit::No, .emitter = events.emitter() },
        [] { paniclog_test_frames::throwFromDeepInside(); });
    auto output = ::testing::internal::GetCapturedStderr();

    EXPECT_THAT(output, StartsWith("PANIC RECOVERED: boom\n"));
    auto cleaned = output.find("Cleaned stack trace:\n");
    ASSERT_NE(cleaned, std::string::npos);
    // The stack is the thrower's, not only the guard's.
    EXPECT_THAT(output.substr(0, cleaned), HasSubstr("throwFromDeepInside"));
    EXPECT_THAT(output, Not(HasSubstr("Fatal panic detected")));
    EXPECT_EQ(events.events(), std::vector<std::string> { "panic:occurred" });
    EXPECT_TRUE(server.requests().empty());

    auto files = crashFiles();
    ASSERT_EQ(files.size(), 1u);
    auto content = lines(readFile(files[0]));
    ASSERT_GE(content.size(), 3u);
    EXPECT_EQ(content[2], "Panic: boom");
    EXPECT_THAT(readFile(files[0]), HasSubstr("throwFromDeepInside"));
    EXPECT_THAT(readFile(files[0]), HasSubstr("task \"failing task\""));
}

TEST_F(PaniclogTest, SignedInReportPostsRecordButNeverWritesTheToken)
{
    const std::string token = "secret-token-8f2a";
    testing::HttpCapture server(201);
    SetLogServerURL(server.baseURL());

    ::testing::internal::CaptureStderr();
    RunGuarded("failing task", Guard { .accessToken = token, .exit = Exit::No, .emitter = {} },
        [] { throw Panic("Test panic triggered manually"); });
    auto output = ::testing::internal::GetCapturedStderr();

    auto requests = server.waitForRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer " + token);
    auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["message"], "Panic: Test panic triggered manually");
    EXPECT_THAT(body["stack_trace"].get<std::string>(), StartsWith("Panic: Test panic triggered manually\n\n"));
    EXPECT_THAT(body["stack_trace"].get<std::string>(), HasSubstr("task \"failing task\""));

    EXPECT_THAT(output, Not(HasSubstr("Failed to send")));
    EXPECT_THAT(output, Not(HasSubstr(token)));
    auto files = crashFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(lines(readFile(files[0]))[2], "Panic: Test panic triggered manually");
    EXPECT_THAT(readFile(files[0]), Not(HasSubstr(token)));
}

TEST_F(PaniclogTest, FailedPostIsReportedAndTheCrashFileStillWritten)
{
    SetLogServerURL(unreachableServer());
    ::testing::internal::CaptureStderr();
    RunGuarded("failing task", Guard { .accessToken = "tok", .exit = Exit::No, .emitter = {} },
        [] { throw std::runtime_error("boom"); });
    auto output = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(output, HasSubstr("\nFailed to send panic log to API: failed to send log: "));
    EXPECT_LT(output.find("Failed to send panic log"), output.find("Cleaned stack trace:"));
    EXPECT_EQ(crashFiles().size(), 1u);
}

TEST(FailureValue, DescribesAnyThrownType)
{
    struct Case {
        std::function<void()> fail;
        const char* value;
    };
    const Case cases[] = {
        { [] { throw std::runtime_error("runtime"); }, "runtime" },
        { [] { throw Panic("Test panic triggered manually"); }, "Test panic triggered manually" },
        { [] { throw std::string("a text"); }, "a text" },
        { [] { throw "a literal"; }, "a literal" },
        { [] { throw 42; }, "unknown failure of type int" },
    };
    for (auto const& [fail, value] : cases) {
        try {
            fail();
            ADD_FAILURE() << "did not throw";
        } catch (...) {
            auto failure = CurrentFailure();
            EXPECT_EQ(failure.value, value);
            EXPECT_FALSE(failure.stack.empty());
        }
    }
    EXPECT_EQ(FailureFrom(std::make_exception_ptr(std::logic_error("stored"))).value, "stored");
}

TEST(TaskStacks, ListEveryLiveGuardedTaskWithItsStack)
{
    std::atomic<int> parked { 0 };
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (auto name : { "worker-a", "worker-b" })
        Go(name, Guard { .accessToken = {}, .exit = Exit::No, .emitter = {} },
            [&parked, released] { paniclog_test_frames::parkUntilReleased(parked, released); });
    while (parked.load() < 2)
        std::this_thread::yield();

    auto listing = CaptureAllTaskStacks();
    release.set_value();
    for (auto name : { "task \"worker-a\"", "task \"worker-b\"" }) {
        auto at = listing.find(name);
        ASSERT_NE(at, std::string::npos) << listing;
        auto end = listing.find("\n\n", at);
        EXPECT_THAT(listing.substr(at, end - at), HasSubstr("parkUntilReleased")) << listing;
    }
}

TEST(TaskStacks, ListingIsCutAtOneMebibyte)
{
    constexpr int kTasks = 12;
    std::atomic<int> parked { 0 };
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < kTasks; ++i)
        Go(std::string(100 * 1024, static_cast<char>('a' + i)), Guard { .accessToken = {}, .exit = Exit::No, .emitter = {} },
            [&parked, released] { paniclog_test_frames::parkUntilReleased(parked, released); });
    while (parked.load() < kTasks)
        std::this_thread::yield();
    auto listing = CaptureAllTaskStacks();
    release.set_value();
    EXPECT_EQ(listing.size(), kAllStacksLimitBytes);
}

} // namespace
} // namespace sonavell::paniclog
