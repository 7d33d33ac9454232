#include <fstream>

#include <gtest/gtest.h>

#include "service_fixture.h"
#include "services/local/plugins.h"
#include "support/recording_shell.h"
#include "support/test_home.h"

using namespace sonavell;
using namespace sonavell::testing;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, std::string_view content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

fs::path pluginsRoot() { return testHome() / ".sonavell" / "plugins"; }

} // namespace

// One test process shares one HOME, so the plug-in folder is built once, in order.
class PluginsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RecordingShell shell;
        // First use creates the folder and finds nothing.
        EXPECT_TRUE(localservices::ListPlugins(shell).empty());
        EXPECT_TRUE(fs::is_directory(pluginsRoot()));

        writeFile(pluginsRoot() / "metronome" / "index.html", "<!doctype html><title>tick</title>");
        writeFile(pluginsRoot() / "metronome" / "img" / "a.png", "\x89PNG\r\n\x1a\nrest-of-png");
        writeFile(pluginsRoot() / "metronome" / "data" / "blob", "\x89PNG\r\n\x1a\nno extension");
        writeFile(pluginsRoot() / "alpha" / "index.html", "<html></html>");
        writeFile(pluginsRoot() / "no-index" / "page.html", "<html></html>");
        writeFile(pluginsRoot() / "loose-file.html", "<html></html>");
        writeFile(testHome() / ".sonavell" / "secret.txt", "not for plug-ins");
    }
};

TEST_F(PluginsTest, ListsFoldersWithAnIndexPageSortedByName)
{
    RecordingShell shell;
    auto plugins = localservices::ListPlugins(shell);
    ASSERT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins[0].Name, "alpha");
    EXPECT_EQ(plugins[1].Name, "metronome");
    EXPECT_EQ(plugins[1].Path, (pluginsRoot() / "metronome" / "index.html").string());
    EXPECT_EQ(nlohmann::json(plugins[1]).dump(),
        fmt::format("{{\"name\":\"metronome\",\"path\":\"{}\"}}", plugins[1].Path));
}

TEST_F(PluginsTest, OpensThePageWithTheSdkAddressOrRefusesAnUnknownName)
{
    RecordingShell shell;
    EXPECT_TRUE(localservices::OpenPlugin("metronome", "42000", shell));
    EXPECT_FALSE(localservices::OpenPlugin("missing", "42000", shell));
    EXPECT_FALSE(localservices::OpenPlugin("..", "42000", shell));
    EXPECT_EQ(shell.openedURLs(), std::vector<std::string>{"http://localhost:42000/plugin/metronome/?host=http://localhost:42000"});
    auto errors = shell.errorLines();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "plugin missing does not exist");
}

TEST_F(PluginsTest, ServesPluginFilesAndNothingOutsideTheFolder)
{
    RecordingShell shell;
    RunningService running([&](httplib::Server& server) { localservices::setupPluginRoutes(server, shell); });
    auto client = running.client();

    struct Case {
        const char* path;
        int status;
        const char* contentType;
    };
    const Case cases[] = {
        {"/plugin/metronome/", 200, "text/html; charset=utf-8"},
        {"/plugin/metronome/index.html", 200, "text/html; charset=utf-8"},
        {"/plugin/metronome/img/a.png", 200, "image/png"},
        {"/plugin/metronome/data/blob", 200, "image/png"},
        {"/plugin/metronome/img", 404, nullptr},
        {"/plugin/metronome/missing.js", 404, nullptr},
        {"/plugin/metronome/../../secret.txt", 404, nullptr},
        {"/plugin/metronome/%2e%2e/%2e%2e/secret.txt", 404, nullptr},
        {"/plugin/%2e%2e/secret.txt", 404, nullptr},
    };
    for (auto const& c : cases) {
        auto reply = client.Get(c.path);
        ASSERT_TRUE(reply) << c.path;
        EXPECT_EQ(reply->status, c.status) << c.path;
        if (c.contentType)
            EXPECT_EQ(reply->get_header_value("Content-Type"), c.contentType) << c.path;
        EXPECT_EQ(reply->body.find("not for plug-ins"), std::string::npos) << c.path;
    }
}

TEST_F(PluginsTest, HonoursRangeAndConditionalRequests)
{
    RecordingShell shell;
    RunningService running([&](httplib::Server& server) { localservices::setupPluginRoutes(server, shell); });
    auto client = running.client();

    auto partial = client.Get("/plugin/metronome/index.html", {{"Range", "bytes=0-8"}});
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->status, 206);
    EXPECT_EQ(partial->body, "<!doctype");

    auto full = client.Get("/plugin/metronome/index.html");
    ASSERT_TRUE(full);
    auto lastModified = full->get_header_value("Last-Modified");
    ASSERT_FALSE(lastModified.empty());
    auto unchanged = client.Get("/plugin/metronome/index.html", {{"If-Modified-Since", lastModified}});
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->status, 304);
    EXPECT_TRUE(unchanged->body.empty());
}
