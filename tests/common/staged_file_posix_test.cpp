// Permission bits and the process's mask: POSIX only (Windows files take
// their folder's access rules).
#include "common/staged_file.h"

#include "support/test_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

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

} // namespace
} // namespace sonavell
