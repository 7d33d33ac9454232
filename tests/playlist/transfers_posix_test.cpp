// A package server killed mid-download, as its own process: POSIX only.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

extern char** environ;

namespace sonavell::playlist {
namespace {

using testing::Connectivity;
using testing::folderEntries;
using testing::makeClient;
using testing::makeTempDir;
using testing::ProgressRecord;

// The package server runs as its own process so the test can kill it.
class KilledServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = { const_cast<char*>(PLAYLIST_TEST_PEER), nullptr };
        ASSERT_EQ(posix_spawn(&m_pid, PLAYLIST_TEST_PEER, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // The peer prints its port once it listens.
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        close(out[0]);
        ASSERT_FALSE(line.empty());
        url = "http://127.0.0.1:" + line + "/package";
    }

    void TearDown() override { kill(); }

    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    std::string url;

private:
    pid_t m_pid = -1;
};

TEST_F(KilledServer, MidDownloadLeavesNoPackageThatCountsAsDownloaded)
{
    auto dataDir = makeTempDir("data");
    Connectivity connectivity;
    ProgressRecord progress;
    auto client = makeClient(dataDir, "http://127.0.0.1:9", connectivity);

    auto download = std::async(std::launch::async, [&] { return client.downloadFile(progress.callback(), url, dataDir.string(), "k1"); });
    ASSERT_TRUE(progress.waitFor(1));
    kill();
    auto result = download.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("Download error: ")) << result.error().message();
    EXPECT_EQ(progress.values(), std::vector<std::int64_t> { 32 });
    EXPECT_TRUE(folderEntries(dataDir).empty());
    auto local = client.FetchLocalOnly();
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->Playlist.has_value());
}

} // namespace
} // namespace sonavell::playlist
