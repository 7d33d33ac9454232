// Permission bits and the process's mask: POSIX only (Windows files take
// their folder's access rules).
#include "common/private_folder.h"
#include "common/staged_file.h"

#include "support/test_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace sonavell {
namespace {

namespace fs = std::filesystem;

mode_t permissionsOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

TEST(StagedFile, OwnerOnlyIsExactlyOwnerReadWriteWhateverTheMask)
{
    auto folder = testing::makeTempDir("staged");
    mode_t saved = ::umask(0);
    auto secret = StagedFile::create(folder / "secret", { .permissions = StagedFile::Permissions::OwnerOnly });
    auto shared = StagedFile::create(folder / "shared");
    ::umask(saved);
    ASSERT_TRUE(secret && shared);
    ASSERT_TRUE(secret->commit());
    ASSERT_TRUE(shared->commit());
    EXPECT_EQ(permissionsOf(folder / "secret"), 0600u);
    EXPECT_EQ(permissionsOf(folder / "shared"), 0666u);
}

TEST(PrivateFolder, NewFoldersAreOwnerOnlyAndAnOldWideOneIsNarrowed)
{
    auto home = testing::makeTempDir("private");
    fs::permissions(home, fs::perms(0755));
    mode_t saved = ::umask(0);
    auto made = makePrivateFolder(home / ".sonavell" / "data");
    ::umask(saved);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(permissionsOf(home / ".sonavell"), 0700u);
    EXPECT_EQ(permissionsOf(home / ".sonavell" / "data"), 0700u);
    EXPECT_EQ(permissionsOf(home), 0755u) << "folders above are not the program's";

    fs::create_directories(home / "old" / "crashes");
    fs::permissions(home / "old" / "crashes", fs::perms(0755));
    ASSERT_TRUE(makePrivateFolder(home / "old" / "crashes"));
    EXPECT_EQ(permissionsOf(home / "old" / "crashes"), 0700u);

    std::ofstream(home / "file") << "in the way";
    auto blocked = makePrivateFolder(home / "file");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "Not a directory");
    EXPECT_FALSE(makePrivateFolder(home / "file" / "below"));
}

} // namespace
} // namespace sonavell
