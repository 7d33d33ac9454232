#include "local_store_fixture.h"

#include "support/scoped_variable.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

namespace sonavell::store {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

TEST_F(LocalStoreTest, FirstRunLogsMissingFileThenSaveCreatesACompactFile)
{
    EXPECT_EQ(store.LoadFromStore("accessToken"), "");
    ASSERT_EQ(shell.errorLines().size(), 1u);
    EXPECT_THAT(shell.errorLines()[0], StartsWith("error opening store file: "));

    store.SaveToStore("firstName", "Ann");
    EXPECT_EQ(readFile(storePath()), "{\"firstName\":\"Ann\"}\n");
    EXPECT_EQ(store.LoadFromStore("firstName"), "Ann");
    EXPECT_EQ(shell.errorLines().size(), 1u);
    // No temporary file is left behind by a successful save.
    EXPECT_EQ(std::distance(fs::directory_iterator(storePath().parent_path()), fs::directory_iterator()), 1);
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
        testing::ScopedNoHome noHome;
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

// The cap on the file's size would be moot if a key could be of any length
// or the keys of any number.
TEST_F(LocalStoreTest, KeysPastTheirLengthOrNumberAreRefusedAndTheFileStaysAsItWas)
{
    ASSERT_TRUE(store.SaveToStore(std::string(store::kMaxKeyBytes, 'k'), "longest")) << "exactly the limit is allowed";
    for (std::size_t i = 1; i < store::kMaxKeys; ++i)
        ASSERT_TRUE(store.SaveToStore(fmt::format("key{}", i), "v"));
    const auto full = readFile(storePath());

    auto longKey = store.SaveToStore(std::string(8 * 1024 * 1024, 'k'), "v");
    ASSERT_FALSE(longKey);
    EXPECT_THAT(longKey.error().message(), HasSubstr("a key of 8388608 bytes is more than the 256 allowed"));
    auto oneTooMany = store.SaveToStore("anotherKey", "v");
    ASSERT_FALSE(oneTooMany);
    EXPECT_THAT(oneTooMany.error().message(), HasSubstr("the store holds the 128 keys allowed"));
    EXPECT_EQ(readFile(storePath()), full);
    EXPECT_EQ(shell.errorLines().size(), 2u);

    // A full store still takes new values for the keys it holds.
    ASSERT_TRUE(store.SaveToStore("key1", "changed"));
    EXPECT_EQ(store.LoadFromStore("key1"), "changed");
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

} // namespace
} // namespace sonavell::store
