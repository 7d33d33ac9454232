#include "common/staged_file.h"

#include "support/test_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <future>
#include <thread>
#endif

namespace sonavell {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

TEST(StagedFile, TheTargetIsTheOldFileUntilCommitAndTheNewOneWholeAfter)
{
    for (auto durability : { StagedFile::Durability::Synced, StagedFile::Durability::Unsynced }) {
        auto folder = testing::makeTempDir("staged");
        auto target = folder / "t1.zevra";
        std::ofstream(target) << "old";

        auto file = StagedFile::create(target, { .durability = durability });
        ASSERT_TRUE(file) << file.error().message();
        ASSERT_TRUE(file->write(std::string_view("new ")));
        ASSERT_TRUE(file->write(std::string_view("bytes")));
        // The half-written file has a name of its own that is no package's.
        EXPECT_EQ(contents(target), "old");
        EXPECT_EQ(entries(folder).size(), 2u);
        EXPECT_FALSE(file->temporaryPath().ends_with(".zevra")) << file->temporaryPath();

        ASSERT_TRUE(file->commit());
        EXPECT_EQ(contents(target), "new bytes");
        EXPECT_EQ(entries(folder), std::vector<std::string> { "t1.zevra" });
        EXPECT_FALSE(file->write(std::string_view("late")));
    }
}

TEST(StagedFile, AFileDroppedBeforeCommitLeavesNothingBehind)
{
    auto folder = testing::makeTempDir("staged");
    {
        std::optional<StagedFile> moved;
        auto file = StagedFile::create(folder / "store.json");
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write(std::string_view("{}")));
        moved.emplace(std::move(*file));
        ASSERT_TRUE(moved->finish());
    }
    EXPECT_TRUE(entries(folder).empty());

    auto missing = StagedFile::create(folder / "no-such-folder" / "x");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message().starts_with("open ")) << missing.error().message();
}

#ifdef _WIN32
// Another program holding the package open without sharing deletion (a
// scanner, the indexer, a second download's move in flight) makes Windows
// refuse the move; the commit waits such a short hold out.
TEST(StagedFile, CommitWaitsOutABriefHoldOnTheTarget)
{
    auto folder = testing::makeTempDir("staged");
    auto target = folder / "held.zevra";
    std::ofstream(target) << "old";
    HANDLE holder = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    auto file = StagedFile::create(target);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::string_view("new")));
    auto committed = std::async(std::launch::async, [&] { return file->commit(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::CloseHandle(holder);

    auto result = committed.get();
    EXPECT_TRUE(result) << result.error().message();
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(entries(folder), std::vector<std::string> { "held.zevra" });
}
#endif

} // namespace
} // namespace sonavell
