// Owner-only permission bits and a writer killed mid-save: POSIX only.
#include "local_store_fixture.h"

#include <csignal>
#include <random>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sonavell::store {
namespace {

mode_t permissionsOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST_F(LocalStoreTest, AFirstSaveCreatesAnOwnerOnlyFileInAnOwnerOnlyFolder)
{
    store.SaveToStore("firstName", "Ann");
    EXPECT_EQ(permissionsOf(storePath()), 0600u);
    EXPECT_EQ(permissionsOf(storePath().parent_path()), 0700u);
}

TEST_F(LocalStoreTest, ReplacingAnExistingLooseFileMakesItOwnerOnly)
{
    writeFile(storePath(), "{\"email\":\"a@b\"}\n");
    fs::permissions(storePath(), fs::perms(0755));
    store.SaveToStore("accessToken", "secret");
    EXPECT_EQ(permissionsOf(storePath()), 0600u);
    EXPECT_EQ(readFile(storePath()), "{\"accessToken\":\"secret\",\"email\":\"a@b\"}\n");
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
