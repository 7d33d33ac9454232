#include "fixtures.h"
#include "utilities/http/http.h"
#include "support/ports.h"

#include <gtest/gtest.h>

#include <future>

namespace sonavell::playlist {
namespace {

using testing::Connectivity;
using testing::folderEntries;
using testing::makeClient;
using testing::makeTempDir;
using testing::patternBytes;
using testing::readFile;
using testing::ProgressRecord;
using testing::TestServer;

constexpr std::size_t kPackageBytes = 100000;

// Serves `bytes` with its length, in writes of `piece` bytes, so the client
// sees the body split differently from its own chunks.
void servePackage(httplib::Response& response, std::shared_ptr<const std::string> bytes, std::size_t piece = 1000)
{
    response.set_content_provider(bytes->size(), "application/octet-stream",
        [bytes, piece](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(bytes->data() + offset, std::min(length, piece));
        });
}

TEST(StatusLine, NamesTheStatusInWordsEvenWhenTheServerSendsNoReason)
{
    struct Case {
        const char* header;
        const char* line;
    };
    // HTTP/2 and HTTP/3 header lines as libcurl hands them on carry no reason.
    const Case cases[] = {
        { "HTTP/2 404 \r\n", "404 Not Found" },
        { "HTTP/3 403\r\n", "403 Forbidden" },
        { "HTTP/2 200 \r\n", "200 OK" },
        { "HTTP/1.1 404 \r\n", "404 Not Found" },
        { "HTTP/1.1 404 Nothing Here\r\n", "404 Nothing Here" },
        { "HTTP/1.1 209 Taken\r\n", "209 Taken" },
        { "HTTP/2 299 \r\n", "299" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(http::statusLineFromHeader(c.header), c.line);
    }
    EXPECT_FALSE(http::statusLineFromHeader("Content-Length: 5\r\n"));
}

TEST(DownloadProgress, IsTheTruncatedPercentComputedDivisionFirst)
{
    struct Case {
        std::int64_t received, length, percent;
    };
    const Case cases[] = {
        { 29, 100, 28 },
        { 32768, 100000, 32 },
        { 65536, 100000, 65 },
        { 98304, 100000, 98 },
        { 100000, 100000, 100 },
        { 0, 100, 0 },
        { 1, 3, 33 },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(downloadProgressPercent(entry.received, entry.length), entry.percent) << entry.received << "/" << entry.length;
}

class Downloads : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.server.Post(R"(/api/zevravault/([^/]+)\.zevra)", [this](const httplib::Request& request, httplib::Response& response) {
            response.status = presignStatus;
            nlohmann::json reply { { "presignedUrl", server.url() + "/store/" + request.matches[1].str() } };
            response.set_content(reply.dump(), "application/json");
        });
        server.server.Get("/store/t1", [this](const httplib::Request&, httplib::Response& response) {
            servePackage(response, std::make_shared<const std::string>(package));
        });
        server.server.Get("/store/missing", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
        server.server.Get("/store/unsized", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset > 0) {
                    sink.done();
                    return true;
                }
                return sink.write("abc", 3);
            });
        });
        server.server.Get("/store/cut", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(kPackageBytes, "application/octet-stream",
                [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset > 0)
                        return false;
                    std::string part(5000, 'c');
                    return sink.write(part.data(), part.size());
                });
        });
        server.server.Get("/store/stall", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(kPackageBytes, "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset > 0) {
                        server.gate.wait();
                        return false;
                    }
                    std::string part(1000, 's');
                    return sink.write(part.data(), part.size());
                });
        });
        server.server.Get("/store/shared", [this](const httplib::Request&, httplib::Response& response) {
            {
                // Both transfers are under way before either sends a byte.
                std::unique_lock lock(sharedMutex);
                ++sharedWaiting;
                sharedArrived.notify_all();
                sharedArrived.wait_for(lock, std::chrono::seconds(20), [&] { return sharedWaiting >= 2; });
            }
            servePackage(response, std::make_shared<const std::string>(package), 700);
        });
        server.start();
    }

    std::filesystem::path dataDir = makeTempDir("data");
    std::string package = patternBytes(kPackageBytes);
    std::mutex sharedMutex;
    std::condition_variable sharedArrived;
    int sharedWaiting = 0;
    Connectivity connectivity;
    ProgressRecord progress;
    TestServer server;
    int presignStatus = 200;
};

TEST_F(Downloads, StreamsThePackageInWholeChunksWithOneEventEach)
{
    auto client = makeClient(dataDir, server.url(), connectivity);
    auto item = client.DownloadTrack("tok", progress.callback(), dataDir.string(), "t1");
    ASSERT_TRUE(item) << item.error().message();
    EXPECT_EQ(item->trackId(), "t1");
    EXPECT_TRUE(item->Downloaded);
    EXPECT_EQ(item->DownloadProgress, 100);

    EXPECT_EQ(progress.values(), (std::vector<std::int64_t> { 32, 65, 98, 100 }));
    EXPECT_EQ(readFile(dataDir / "t1.zevra"), package);
    EXPECT_EQ(folderEntries(dataDir), std::vector<std::string> { "t1.zevra" });

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/zevravault/t1.zevra");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
    EXPECT_EQ(requests[1].path, "/store/t1");
    EXPECT_FALSE(requests[1].hasHeader("Authorization"));
}

TEST_F(Downloads, AFailedPackageRequestLeavesNoFile)
{
    struct Case {
        const char* path;
        std::string errorStart;
        bool sendsProgress;
    };
    const Case cases[] = {
        { "/store/missing", "Unexpected status code: 404", false },
        { "/store/unsized", "Content-Length not provided by server", false },
        { "/store/cut", "Download error: ", false },
    };
    auto client = makeClient(dataDir, server.url(), connectivity);
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.path);
        auto result = client.downloadFile(progress.callback(), server.url() + entry.path, dataDir.string(), "t2");
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message().starts_with(entry.errorStart)) << result.error().message();
        EXPECT_TRUE(folderEntries(dataDir).empty());
    }
    EXPECT_TRUE(progress.values().empty());

    auto unreachable = client.downloadFile(progress.callback(), "http://127.0.0.1:" + std::to_string(testing::freeLoopbackPort()) + "/p",
        dataDir.string(), "t2");
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().message().starts_with("Failed to perform request: ")) << unreachable.error().message();
}

TEST_F(Downloads, AddressRequestFailuresNameTheirCause)
{
    auto client = makeClient(dataDir, server.url(), connectivity);
    presignStatus = 401;
    auto refused = client.DownloadTrack("tok", progress.callback(), dataDir.string(), "t1");
    EXPECT_EQ(refused.error().message(), "Failed to get pre-signed URL: Unauthorized");
    // Wrapping keeps the kind, so a caller still sees why.
    EXPECT_TRUE(refused.error().is(ErrorKind::Unauthorized));
    presignStatus = 500;
    EXPECT_EQ(client.DownloadTrack("tok", progress.callback(), dataDir.string(), "t1").error().message(),
        "Failed to get pre-signed URL: unexpected status code: 500");
    EXPECT_EQ(server.requests().size(), 2u);

    *connectivity.online = false;
    EXPECT_EQ(client.DownloadTrack("tok", progress.callback(), dataDir.string(), "t1").error().message(), "Failed to get pre-signed URL");
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(folderEntries(dataDir).empty());
}

TEST_F(Downloads, RefusesTrackIdsThatAreNotOnePathSegment)
{
    auto client = makeClient(dataDir, server.url(), connectivity);
    for (auto id : { "", "..", "../escape", "a/b", "a\\b" }) {
        EXPECT_FALSE(client.DownloadTrack("tok", progress.callback(), dataDir.string(), id)) << id;
        EXPECT_FALSE(client.GetTrackImageBytes(dataDir.string(), id)) << id;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Downloads, AStalledTransferFailsInsteadOfWaitingForEver)
{
    auto client = makeClient(dataDir, server.url(), connectivity, std::chrono::seconds(1));
    auto result = client.downloadFile(progress.callback(), server.url() + "/store/stall", dataDir.string(), "t3");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("Download error: ")) << result.error().message();
    EXPECT_NE(result.error().message().find("no bytes received for 1 s"), std::string::npos) << result.error().message();
    EXPECT_TRUE(folderEntries(dataDir).empty());
}

TEST_F(Downloads, TwoDownloadsOfOneTrackAtOnceLeaveOneCompletePackage)
{
    auto client = makeClient(dataDir, server.url(), connectivity);
    auto download = [&] { return client.downloadFile(progress.callback(), server.url() + "/store/shared", dataDir.string(), "same"); };
    auto first = std::async(std::launch::async, download);
    auto second = std::async(std::launch::async, download);
    auto a = first.get();
    auto b = second.get();
    EXPECT_TRUE(a) << a.error().message();
    EXPECT_TRUE(b) << b.error().message();
    EXPECT_EQ(readFile(dataDir / "same.zevra"), package);
    EXPECT_EQ(folderEntries(dataDir), std::vector<std::string> { "same.zevra" });
}

class Covers : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.server.Get(R"(/api/track/([^/]+)/cover)", [this](const httplib::Request&, httplib::Response& response) {
            response.status = coverStatus;
            response.set_content(std::string("\x01\x02\x03", 3), "image/jpeg");
        });
        server.start();
    }

    std::filesystem::path dataDir = makeTempDir("data");
    Connectivity connectivity;
    TestServer server;
    int coverStatus = 200;
};

TEST_F(Covers, ComeFromThePackageWhenPresentAndFromTheServerOtherwise)
{
    testing::writePackage(dataDir, "here", testing::trackConfig("here"), { 0xFF, 0xD8, 0xFF, 0xD9, 0x00 });
    auto client = makeClient(dataDir, server.url(), connectivity);

    EXPECT_EQ(client.GetTrackImage("tok", dataDir.string(), "here").value(), "data:image/jpeg;base64,/9j/2QA=");
    EXPECT_EQ(client.GetTrackImageBytes(dataDir.string(), "here").value(), (std::vector<std::uint8_t> { 0xFF, 0xD8, 0xFF, 0xD9, 0x00 }));
    EXPECT_FALSE(client.GetTrackImageBytes(dataDir.string(), "away"));
    EXPECT_TRUE(server.requests().empty());

    EXPECT_EQ(client.GetTrackImage("tok", dataDir.string(), "away").value(), "data:image/jpeg;base64,AQID");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/track/away/cover");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");

    coverStatus = 401;
    EXPECT_EQ(client.GetTrackImage("tok", dataDir.string(), "away").error().message(), "Unauthorized");
    // A refusal's body is no picture.
    coverStatus = 404;
    EXPECT_EQ(client.GetTrackImage("tok", dataDir.string(), "away").error().message(), "404 Not Found");

    *connectivity.online = false;
    auto offline = client.GetTrackImage("tok", dataDir.string(), "away");
    ASSERT_TRUE(offline);
    EXPECT_EQ(*offline, "");
    EXPECT_EQ(server.requests().size(), 3u);
}

} // namespace
} // namespace sonavell::playlist
