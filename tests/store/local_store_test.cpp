#include "utilities/store/local_store.h"

#include "support/recording_shell.h"
#include "support/test_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sonavell::store {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace fs = std::filesystem;

fs::path storePath() { return testing::testHome() / ".sonavell" / "store.json"; }

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

class LocalStoreTest : public ::testing::Test {
protected:
    void SetUp() override { fs::remove_all(testing::testHome() / ".sonavell"); }

    testing::RecordingShell shell;
    std::vector<std::string> tokens;
    LocalStore store { shell, [this](const std::string& token) { tokens.push_back(token); } };
};

// Sets or unsets HOME for one test and puts it back afterwards.
class ScopedHome {
public:
    explicit ScopedHome(const char* value)
    {
        if (const char* old = std::getenv("HOME"))
            m_old = old;
        if (value)
            setenv("HOME", value, 1);
        else
            unsetenv("HOME");
    }
    ~ScopedHome()
    {
        if (m_old)
            setenv("HOME", m_old->c_str(), 1);
    }

private:
    std::optional<std::string> m_old;
};

TEST_F(LocalStoreTest, FirstRunLogsMissingFileThenSaveCreatesCompactOwnerOnlyFile)
{
    EXPECT_EQ(store.LoadFromStore("accessToken"), "");
    ASSERT_EQ(shell.errorLines().size(), 1u);
    EXPECT_THAT(shell.errorLines()[0], StartsWith("error opening store file: "));

    store.SaveToStore("firstName", "Ann");
    EXPECT_EQ(readFile(storePath()), "{\"firstName\":\"Ann\"}\n");
    struct stat info {};
    ASSERT_EQ(::stat(storePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(store.LoadFromStore("firstName"), "Ann");
    EXPECT_EQ(shell.errorLines().size(), 1u);
    // No temporary file is left behind by a successful save.
    EXPECT_EQ(std::distance(fs::directory_iterator(storePath().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(LocalStoreTest, ReplacingAnExistingLooseFileMakesItOwnerOnly)
{
    writeFile(storePath(), "{\"email\":\"a@b\"}\n");
    fs::permissions(storePath(), fs::perms(0755));
    store.SaveToStore("accessToken", "secret");
    struct stat info {};
    ASSERT_EQ(::stat(storePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(readFile(storePath()), "{\"accessToken\":\"secret\",\"email\":\"a@b\"}\n");
}

TEST_F(LocalStoreTest, KeysAreWrittenInByteOrderAndLaterSavesReplace)
{
    store.SaveToStore("lastName", "Lee");
    store.SaveToStore("email", "ann@example.com");
    store.SaveToStore("accessToken", "t1");
    store.SaveToStore("Zed", "upper case sorts first");
    store.SaveToStore("accessToken", "t2");
    EXPECT_EQ(readFile(storePath()),
        "{\"Zed\":\"upper case sorts first\",\"accessToken\":\"t2\",\"email\":\"ann@example.com\",\"lastName\":\"Lee\"}\n");
    EXPECT_THAT(shell.errorLines(), IsEmpty());
}

TEST_F(LocalStoreTest, PageUnsafeCharactersAreEscapedAndReadBackUnchanged)
{
    const std::string value = "<script>a&b\u2028c\u2029\"quoted\"\n";
    store.SaveToStore("firstName", value);
    auto content = readFile(storePath());
    EXPECT_EQ(content,
        "{\"firstName\":\"\\u003cscript\\u003ea\\u0026b\\u2028c\\u2029\\\"quoted\\\"\\n\"}\n");
    EXPECT_EQ(store.LoadFromStore("firstName"), value);
}

TEST_F(LocalStoreTest, OnlyTheExactAccessTokenKeyUpdatesTheToken)
{
    store.SaveToStore("AccessToken", "not the token");
    EXPECT_THAT(tokens, IsEmpty());
    store.SaveToStore("accessToken", "abc");
    EXPECT_THAT(tokens, ElementsAre("abc"));
    {
        ScopedHome noHome(nullptr);
        store.SaveToStore("accessToken", "without home");
    }
    EXPECT_THAT(tokens, ElementsAre("abc", "without home"));
    ASSERT_EQ(shell.errorLines().size(), 1u);
    EXPECT_THAT(shell.errorLines()[0], StartsWith("error getting home directory: "));
    EXPECT_EQ(store.LoadFromStore("accessToken"), "abc");
}

TEST_F(LocalStoreTest, AValueOverOneMebibyteIsRefusedAndTheFileAndTokenStayAsTheyWere)
{
    ASSERT_TRUE(store.SaveToStore("accessToken", "kept"));

    auto largest = store.SaveToStore("firstName", std::string(store::kMaxValueBytes, 'x'));
    EXPECT_TRUE(largest) << "exactly the limit is allowed";
    ASSERT_TRUE(store.SaveToStore("firstName", "Ann"));
    const auto withName = readFile(storePath());

    for (auto key : {"firstName", "accessToken"}) {
        SCOPED_TRACE(key);
        auto refused = store.SaveToStore(key, std::string(store::kMaxValueBytes + 1, 'y'));
        ASSERT_FALSE(refused);
        EXPECT_THAT(refused.error().message(), HasSubstr("more than the 1048576 allowed"));
        EXPECT_EQ(readFile(storePath()), withName);
    }
    EXPECT_THAT(tokens, ElementsAre("kept")) << "a refused token never reaches the App";
    EXPECT_EQ(shell.errorLines().size(), 2u);
}

TEST_F(LocalStoreTest, UndecodableContentIsRefusedAndLeftUntouched)
{
    struct Case {
        const char* content;
        const char* why;
    };
    const Case cases[] = {
        { "{\"firstName\":1}", "a number value" },
        { "[\"a\"]", "an array" },
        { "\"text\"", "a bare text" },
        { "{\"firstName\":", "a cut object" },
        { "{\"a\":{\"b\":\"c\"}}", "a nested object" },
    };
    for (auto const& [content, why] : cases) {
        SCOPED_TRACE(why);
        writeFile(storePath(), content);
        auto before = shell.errorLines().size();
        store.SaveToStore("email", "x@y");
        EXPECT_EQ(readFile(storePath()), content);
        EXPECT_EQ(store.LoadFromStore("email"), "");
        auto lines = shell.errorLines();
        ASSERT_EQ(lines.size(), before + 2);
        EXPECT_THAT(lines[before], StartsWith("error decoding json from store file: "));
        EXPECT_THAT(lines[before + 1], StartsWith("error decoding json from store file: "));
    }
}

TEST_F(LocalStoreTest, SaveTreatsEmptyOrNullAsEmptyAndIgnoresTrailingContent)
{
    struct Case {
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        { "", "{\"k\":\"v\"}\n" },
        { "  \n", "{\"k\":\"v\"}\n" },
        { "null", "{\"k\":\"v\"}\n" },
        { "{\"a\":\"1\"} trailing garbage", "{\"a\":\"1\",\"k\":\"v\"}\n" },
    };
    for (auto const& [content, expected] : cases) {
        SCOPED_TRACE(content);
        writeFile(storePath(), content);
        store.SaveToStore("k", "v");
        EXPECT_EQ(readFile(storePath()), expected);
    }
    EXPECT_THAT(shell.errorLines(), IsEmpty());
}

TEST_F(LocalStoreTest, LoadDistinguishesEmptyValueMissingKeyAndEmptyFile)
{
    store.SaveToStore("lastName", "");
    EXPECT_EQ(store.LoadFromStore("lastName"), "");
    EXPECT_THAT(shell.errorLines(), IsEmpty());

    EXPECT_EQ(store.LoadFromStore("email"), "");
    EXPECT_THAT(shell.errorLines(), ElementsAre("key email does not exist in store file"));

    writeFile(storePath(), "");
    EXPECT_EQ(store.LoadFromStore("lastName"), "");
    ASSERT_EQ(shell.errorLines().size(), 2u);
    EXPECT_THAT(shell.errorLines()[1], StartsWith("error decoding json from store file: "));
}

TEST_F(LocalStoreTest, ClearStoreEmptiesTokenAndSecondClearLogsDeleteError)
{
    store.SaveToStore("accessToken", "abc");
    store.ClearStore();
    EXPECT_THAT(tokens, ElementsAre("abc", ""));
    EXPECT_FALSE(fs::exists(storePath()));
    EXPECT_EQ(store.LoadFromStore("accessToken"), "");
    store.ClearStore();
    EXPECT_THAT(tokens, ElementsAre("abc", "", ""));
    auto lines = shell.errorLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], StartsWith("error opening store file: "));
    EXPECT_THAT(lines[1], StartsWith("error deleting store file: "));
}

TEST_F(LocalStoreTest, FolderThatCannotBeCreatedIsLogged)
{
    writeFile(testing::testHome() / ".sonavell", "a file where the folder should be");
    store.SaveToStore("email", "x@y");
    ASSERT_EQ(shell.errorLines().size(), 1u);
    EXPECT_THAT(shell.errorLines()[0], StartsWith("error creating directory: "));
    fs::remove(testing::testHome() / ".sonavell");
}

TEST_F(LocalStoreTest, OverlappingSavesFromManyThreadsLoseNoKey)
{
    constexpr int kThreads = 4;
    constexpr int kKeysPerThread = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([this, t] {
            for (int k = 0; k < kKeysPerThread; ++k)
                store.SaveToStore("key" + std::to_string(t) + "_" + std::to_string(k), std::to_string(k));
        });
    }
    for (auto& writer : writers)
        writer.join();
    auto saved = nlohmann::json::parse(readFile(storePath()));
    EXPECT_EQ(saved.size(), static_cast<std::size_t>(kThreads * kKeysPerThread));
    EXPECT_THAT(shell.errorLines(), IsEmpty());
}

// A child process saves in a loop while the parent kills it at a random moment;
// store.json must always hold a complete object with the sign-in in it.
TEST_F(LocalStoreTest, KillingAWriterMidSaveNeverLeavesAMissingEmptyOrCorruptStore)
{
    store.SaveToStore("accessToken", "signed-in");
    std::mt19937 random(12345);
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            testing::RecordingShell childShell;
            LocalStore childStore(childShell, {});
            // Values of changing length so a torn write would show.
            for (int i = 0;; ++i) {
                childStore.SaveToStore("counter", std::string(static_cast<std::size_t>(i % 300), 'x'));
                char tick = 1;
                if (::write(progress[1], &tick, 1) != 1)
                    ::_exit(1);
            }
        }
        ::close(progress[1]);
        // Let the child finish a random number of saves, then kill it wherever it is.
        int saves = std::uniform_int_distribution<int>(1, 20)(random);
        char tick;
        for (int i = 0; i < saves; ++i)
            ASSERT_EQ(::read(progress[0], &tick, 1), 1);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(progress[0]);

        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(fs::exists(storePath()));
        auto content = readFile(storePath());
        ASSERT_FALSE(content.empty());
        ASSERT_EQ(content.back(), '\n');
        auto parsed = nlohmann::json::parse(content, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << content;
        EXPECT_EQ(parsed.value("accessToken", ""), "signed-in");
        EXPECT_TRUE(parsed.contains("counter"));
    }
    EXPECT_EQ(store.LoadFromStore("accessToken"), "signed-in");
}

} // namespace
} // namespace sonavell::store
