#include <fstream>
#include <span>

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
        writeFile(outsideFolder() / "index.html", "not for plug-ins");
    }

    static fs::path outsideFolder() { return testHome() / "outside"; }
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
        fmt::format("{{\"name\":\"metronome\",\"path\":{}}}", nlohmann::json(plugins[1].Path).dump()));
}

TEST_F(PluginsTest, OpensThePageWithTheSdkAddressOrRefusesAnUnknownName)
{
    RecordingShell shell;
    auto open = [&](std::string_view address) { return shell.openURL(address); };
    EXPECT_EQ(localservices::OpenPlugin("metronome", "42000", shell, open), true);
    EXPECT_EQ(localservices::OpenPlugin("missing", "42000", shell, open), false);
    EXPECT_EQ(localservices::OpenPlugin("..", "42000", shell, open), false);
    EXPECT_EQ(shell.openedURLs(), std::vector<std::string>{"http://localhost:42000/plugin/metronome/?host=http://localhost:42000"});
    auto errors = shell.errorLines();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "plugin missing does not exist");
}

TEST_F(PluginsTest, FailsWithTheDesktopsReasonWhenThePageCouldNotBeOpened)
{
    RecordingShell shell;
    shell.failOpening();
    auto opened = localservices::OpenPlugin("metronome", "42000", shell, [&](std::string_view address) { return shell.openURL(address); });
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "error opening url: no handler");
}

// Answers each path with its status and, when served, its content type;
// nothing outside the plug-ins folder is ever in a reply.
struct PluginPathCase {
    const char* path;
    int status;
    const char* contentType;
};

void expectServed(std::span<const PluginPathCase> cases)
{
    RecordingShell shell;
    RunningService running([&](httplib::Server& server) { localservices::setupPluginRoutes(server, shell); });
    auto client = running.client();
    for (auto const& c : cases) {
        auto reply = client.Get(c.path);
        ASSERT_TRUE(reply) << c.path;
        EXPECT_EQ(reply->status, c.status) << c.path;
        if (c.contentType) {
            EXPECT_EQ(reply->get_header_value("Content-Type"), c.contentType) << c.path;
        }
        EXPECT_EQ(reply->body.find("not for plug-ins"), std::string::npos) << c.path;
    }
}

TEST_F(PluginsTest, ServesPluginFilesAndNothingOutsideTheFolder)
{
    const PluginPathCase cases[] = {
        {"/plugin/metronome/", 200, "text/html; charset=utf-8"},
        {"/plugin/metronome/index.html", 200, "text/html; charset=utf-8"},
        {"/plugin/metronome/img/a.png", 200, "image/png"},
        {"/plugin/metronome/data/blob", 200, "image/png"},
        {"/plugin/metronome/img", 404, nullptr},
        {"/plugin/metronome/missing.js", 404, nullptr},
        {"/plugin/metronome/../../secret.txt", 404, nullptr},
        {"/plugin/metronome/%2e%2e/%2e%2e/secret.txt", 404, nullptr},
        {"/plugin/%2e%2e/secret.txt", 404, nullptr},
        {"/plugin/metronome/index.html%00.txt", 404, nullptr},
        {"/plugin/metronome%00/index.html", 404, nullptr},
        {"/plugin/metronome/../alpha/index.html", 404, nullptr},
        {"/plugin/metronome/img/../../alpha/index.html", 404, nullptr},
        {"/plugin/metronome/%2E%2E/alpha/", 404, nullptr},
        {"/plugin/metronome/img/../index.html", 200, "text/html; charset=utf-8"},
    };
    expectServed(cases);
}

// A link inside a plug-in to its own file is served; links out of the
// plug-ins folder (a file, a sub-folder, a whole plug-in folder) are not.
TEST_F(PluginsTest, ServesLinksOnlyToWhatLiesInsideThePluginsFolder)
{
    const fs::path links[] = { pluginsRoot() / "metronome" / "start.html", pluginsRoot() / "metronome" / "leak.txt",
        pluginsRoot() / "metronome" / "linked", pluginsRoot() / "linked-plugin" };
    fs::create_symlink("index.html", links[0]);
    fs::create_symlink(testHome() / ".sonavell" / "secret.txt", links[1]);
    fs::create_symlink(outsideFolder(), links[2]);
    fs::create_symlink(outsideFolder(), links[3]);
    const PluginPathCase cases[] = {
        {"/plugin/metronome/start.html", 200, "text/html; charset=utf-8"},
        {"/plugin/metronome/leak.txt", 404, nullptr},
        {"/plugin/metronome/linked/index.html", 404, nullptr},
        {"/plugin/metronome/linked/", 404, nullptr},
        {"/plugin/linked-plugin/", 404, nullptr},
        {"/plugin/linked-plugin/index.html", 404, nullptr},
    };
    expectServed(cases);
    for (auto const& link : links)
        fs::remove(link);
}

TEST_F(PluginsTest, HonoursRangeAndConditionalRequests)
{
    RecordingShell shell;
    RunningService running([&](httplib::Server& server) { localservices::setupPluginRoutes(server, shell); });
    auto client = running.client();
    const std::string path = "/plugin/metronome/index.html";
    const std::string whole = "<!doctype html><title>tick</title>";
    const std::string part = "<!doctype";

    auto full = client.Get(path);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->status, 200);
    EXPECT_EQ(full->body, whole);
    const auto tag = full->get_header_value("ETag");
    const auto lastModified = full->get_header_value("Last-Modified");
    ASSERT_TRUE(tag.size() > 2 && tag.front() == '"' && tag.back() == '"') << tag;
    ASSERT_FALSE(lastModified.empty());
    const std::string longAgo = "Mon, 01 Jan 1990 00:00:00 GMT";
    const std::string range = "bytes=0-8";

    struct Case {
        const char* label;
        httplib::Headers headers;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"range", {{"Range", range}}, 206, part},
        {"if-range same tag", {{"Range", range}, {"If-Range", tag}}, 206, part},
        {"if-range other tag", {{"Range", range}, {"If-Range", "\"other\""}}, 200, whole},
        {"if-range weak tag", {{"Range", range}, {"If-Range", "W/" + tag}}, 200, whole},
        {"if-range same date", {{"Range", range}, {"If-Range", lastModified}}, 206, part},
        {"if-range older date", {{"Range", range}, {"If-Range", longAgo}}, 200, whole},
        {"if-none-match same tag", {{"If-None-Match", "\"other\", " + tag}}, 304, ""},
        {"if-none-match weak tag", {{"If-None-Match", "W/" + tag}}, 304, ""},
        {"if-none-match any", {{"If-None-Match", "*"}, {"Range", range}}, 304, ""},
        {"if-none-match other tag", {{"If-None-Match", "\"other\""}}, 200, whole},
        {"if-none-match wins over if-modified-since", {{"If-None-Match", "\"other\""}, {"If-Modified-Since", lastModified}}, 200, whole},
        {"if-modified-since current", {{"If-Modified-Since", lastModified}}, 304, ""},
        {"if-modified-since older", {{"If-Modified-Since", longAgo}}, 200, whole},
        {"if-unmodified-since older", {{"If-Unmodified-Since", longAgo}, {"Range", range}}, 412, ""},
        {"if-unmodified-since current", {{"If-Unmodified-Since", lastModified}}, 200, whole},
        {"if-match other tag", {{"If-Match", "\"other\""}}, 412, ""},
        {"if-match same tag", {{"If-Match", tag}, {"Range", range}}, 206, part},
    };
    for (auto const& c : cases) {
        auto reply = client.Get(path, c.headers);
        ASSERT_TRUE(reply) << c.label;
        EXPECT_EQ(reply->status, c.status) << c.label;
        if (c.status == 412) {
            EXPECT_EQ(reply->body.find("tick"), std::string::npos) << c.label;
        } else {
            EXPECT_EQ(reply->body, c.body) << c.label;
            EXPECT_EQ(reply->get_header_value("ETag"), tag) << c.label;
        }
    }
}
