// Windows: faults end the process through the failure filter with the same
// report, status and crash file as on POSIX. Each scenario runs in a child
// process with a home folder of its own.
#include "support/test_home.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace sonavell::paniclog {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

constexpr DWORD kChildDeadlineMs = 60000;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

struct Outcome {
    DWORD status = 0;
    std::string errors;
    std::vector<std::string> crashFiles;
};

// Runs the helper with `scenario`, HOME pointing at a fresh folder and its
// standard error in a file there.
Outcome runHelper(const std::string& scenario)
{
    Outcome outcome;
    auto home = testing::makeTempDir("child-home");
    auto errorPath = home / "stderr.txt";
    SECURITY_ATTRIBUTES inherit {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE errors = ::CreateFileW(errorPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(errors, INVALID_HANDLE_VALUE);

    // The parent's environment with HOME replaced.
    std::wstring environment;
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        if (_wcsnicmp(entry, L"HOME=", 5) != 0)
            environment.append(entry).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(block);
    environment.append(L"HOME=").append(home.wstring()).push_back(L'\0');
    environment.push_back(L'\0');

    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = errors;
    startup.hStdError = errors;
    PROCESS_INFORMATION process {};
    std::wstring command = L"\"" + fs::path(CRASH_HELPER_PATH).wstring() + L"\" " + fs::path(scenario).wstring();
    BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
        environment.data(), nullptr, &startup, &process);
    ::CloseHandle(errors);
    EXPECT_TRUE(started) << ::GetLastError();
    if (!started)
        return outcome;
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, kChildDeadlineMs), WAIT_OBJECT_0);
    ::GetExitCodeProcess(process.hProcess, &outcome.status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);

    outcome.errors = readFile(errorPath);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(home / ".sonavell" / "crashes", error))
        outcome.crashFiles.push_back(readFile(entry.path()));
    return outcome;
}

TEST(FailureFilter, FaultsEndTheProcessWithTheSignalsStatusAndTheCrashFile)
{
    struct Case {
        const char* scenario;
        DWORD status;
        const char* name;
        const char* task;
    };
    const Case cases[] = {
        {"access-violation-in-task", 139, "segmentation fault", "crasher"},
        {"divide-by-zero-in-task", 136, "floating point exception", "crasher"},
        {"abort-in-task", 134, "aborted", "aborter"},
    };
    for (const auto& check : cases) {
        SCOPED_TRACE(check.scenario);
        auto outcome = runHelper(check.scenario);
        EXPECT_EQ(outcome.status, check.status);
        EXPECT_EQ(outcome.errors, "Received fatal signal: " + std::string(check.name) + "\n");
        ASSERT_EQ(outcome.crashFiles.size(), 1u);
        const auto& file = outcome.crashFiles[0];
        EXPECT_THAT(file, HasSubstr("Crash Report - Sonavell Desktop v"));
        EXPECT_THAT(file, HasSubstr("\nPanic: Received fatal signal: " + std::string(check.name) + "\n"));
        EXPECT_THAT(file, HasSubstr("\nSignal: " + std::string(check.name) + "\n"));
        // Both listed tasks, each with frames: the failing one and the
        // sleeper, whose stack is taken from another thread.
        for (const char* task : {check.task, "sleeper"}) {
            auto listed = file.find("task \"" + std::string(task) + "\"");
            ASSERT_NE(listed, std::string::npos) << file;
            auto entry = file.substr(listed, file.find("\n\n", listed) - listed);
            EXPECT_THAT(entry, HasSubstr("  #0 ")) << entry;
            EXPECT_THAT(entry, Not(HasSubstr("unavailable"))) << entry;
        }
    }
}

} // namespace
} // namespace sonavell::paniclog
