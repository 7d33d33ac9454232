#pragma once
// The store under test in the test's fresh home, with what it logs and the
// tokens it reports, plus plain file helpers.
#include "utilities/store/local_store.h"

#include "support/recording_shell.h"
#include "support/test_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sonavell::store {

namespace fs = std::filesystem;

inline fs::path storePath() { return testing::testHome() / ".sonavell" / "store.json"; }

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void writeFile(const fs::path& path, const std::string& content)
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

} // namespace sonavell::store
