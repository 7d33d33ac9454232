#include "fixture.h"

#include "data_store.h"
#include "object_storage.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace sonavell::devserver::testing {
namespace {

// Stands in for the real engine: refuses a song until it is given a tempo
// correction, and records what it was asked.
struct FakeEngine {
    std::mutex mutex;
    std::vector<ConversionJob> jobs;

    ConversionEngine engine()
    {
        return [this](const ConversionJob& job) -> ErrorOr<std::vector<std::uint8_t>> {
            {
                std::lock_guard lock(mutex);
                jobs.push_back(job);
            }
            if (job.trackName == "Throws")
                throw std::runtime_error("engine bug");
            if (job.audio != std::vector<std::uint8_t> { 'I', 'D', '3' })
                return fail("not an MP3 file");
            if (job.trackName == "Needs tempo" && !job.bpmFactor)
                return fail("could not detect a tempo");
            auto tempo = static_cast<std::int64_t>(100 * job.bpmFactor.value_or(1.0));
            return makePackage({ job.trackId, job.trackName, job.trackAuthor, job.trackGenre, "", tempo });
        };
    }
    std::vector<ConversionJob> seen()
    {
        std::lock_guard lock(mutex);
        return jobs;
    }
};

class Conversions : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        stopServer();
        startServer(m_engine.engine());
        m_token = registerUser("conv@example.com");
    }

    Reply submit(const std::string& name, const std::string& audio = "ID3",
        httplib::MultipartFormDataItems extra = {})
    {
        httplib::MultipartFormDataItems items { { "audio", audio, "song.mp3", "audio/mpeg" },
            { "track_name", name, "", "" }, { "track_author", "Me", "", "" }, { "track_genre", "Drum n Bass", "", "" },
            { "is_ai_generated", "false", "", "" }, { "bars", "16", "", "" } };
        items.insert(items.end(), extra.begin(), extra.end());
        return postForm("/api/zevravault/convert", items, m_token);
    }

    nlohmann::json conversion(const std::string& id)
    {
        auto records = get("/api/zevravault/conversions", m_token).json()["conversions"];
        for (auto const& record : records)
            if (record["id"] == id)
                return record;
        return nullptr;
    }

    // Polls until the worker has finished the conversion.
    nlohmann::json waitUntilDone(const std::string& id)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            auto record = conversion(id);
            std::string status = record.is_object() ? record.value("status", "") : "";
            if (status == "SUCCESS" || status == "FAILED" || std::chrono::steady_clock::now() > deadline)
                return record;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    FakeEngine m_engine;
    std::string m_token;
};

TEST_F(Conversions, ASubmittedSongIsConvertedAndItsPackageCanBeDownloaded)
{
    auto reply = submit("My Song", "ID3", { { "image", "\xFF\xD8 my cover", "c.jpg", "image/jpeg" },
                                              { "track_description", "a description", "", "" } });
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::string id = reply.json()["id"];
    EXPECT_EQ(reply.json()["status"], "QUEUED");
    EXPECT_EQ(reply.json()["track_genre"], "Drum n Bass");

    auto done = waitUntilDone(id);
    ASSERT_EQ(done["status"], "SUCCESS") << done.dump();
    for (auto key : { "track_name", "track_author", "track_genre", "track_description", "tempo", "signature",
             "fileNamesSorted", "cover_url", "download_url", "created_at" })
        EXPECT_TRUE(done.contains(key)) << key;
    EXPECT_FALSE(done.contains("errorMessage"));
    EXPECT_EQ(done["tempo"], 100);
    EXPECT_EQ(done["fileNamesSorted"], nlohmann::json({ { "calm.ogg" }, { "busy.ogg" } }));

    auto jobs = m_engine.seen();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].trackId, id);
    EXPECT_EQ(jobs[0].bars, 16);
    EXPECT_EQ(jobs[0].trackDescription, "a description");
    EXPECT_EQ(std::string(jobs[0].cover.begin(), jobs[0].cover.end()), "\xFF\xD8 my cover");

    auto package = fetch(done["download_url"]);
    ASSERT_EQ(package.status, 200);
    EXPECT_EQ(package.body.size(), std::stoul(package.headers.find("Content-Length")->second));
    EXPECT_EQ(fetch(done["cover_url"]).body, coverBytesOf(id));

    // The program then uploads the finished package under the conversion's id.
    auto upload = postForm("/api/zevravault",
        { { "file", package.body, id + ".zevra", "application/octet-stream" }, { "autoApprove", "true", "", "" } },
        m_token);
    EXPECT_EQ(upload.status, 201) << upload.body;

    auto other = registerUser("someone@example.com");
    EXPECT_EQ(get("/api/zevravault/conversions", other).json()["conversions"], nlohmann::json::array());
}

TEST_F(Conversions, AFailedConversionCarriesItsMessageAndCanBeRetriedWithATempoFactor)
{
    std::string id = submit("Needs tempo").json()["id"];
    auto failed = waitUntilDone(id);
    ASSERT_EQ(failed["status"], "FAILED");
    EXPECT_EQ(failed["errorMessage"], "could not detect a tempo");
    EXPECT_FALSE(failed.contains("download_url"));

    auto retried = post("/api/zevravault/convert/retry", { { "conversion_id", id }, { "bpm_factor", 1.5 } }, m_token);
    ASSERT_EQ(retried.status, 200) << retried.body;
    EXPECT_EQ(retried.json()["status"], "QUEUED");
    auto done = waitUntilDone(id);
    ASSERT_EQ(done["status"], "SUCCESS");
    EXPECT_EQ(done["tempo"], 150);

    // A misbehaving engine still ends the conversion.
    std::string thrown = submit("Throws").json()["id"];
    auto broken = waitUntilDone(thrown);
    EXPECT_EQ(broken["status"], "FAILED");
    EXPECT_TRUE(broken["errorMessage"].is_string());

    EXPECT_EQ(post("/api/zevravault/convert/retry", { { "conversion_id", id }, { "bpm_factor", 9 } }, m_token).status,
        400);
    EXPECT_EQ(post("/api/zevravault/convert/retry", { { "conversion_id", "unknown" } }, m_token).status, 404);
    EXPECT_EQ(post("/api/zevravault/convert/retry", { { "conversion_id", id } }, registerUser("x@example.com")).status,
        404);
}

TEST_F(Conversions, RefusesIncompleteForms)
{
    struct Case {
        const char* what;
        httplib::MultipartFormDataItems items;
    };
    const Case cases[] = {
        { "no audio", { { "track_name", "n", "", "" }, { "track_author", "a", "", "" }, { "track_genre", "g", "", "" } } },
        { "no name", { { "audio", "ID3", "s.mp3", "audio/mpeg" }, { "track_author", "a", "", "" },
                         { "track_genre", "g", "", "" } } },
        { "bad bars", { { "audio", "ID3", "s.mp3", "audio/mpeg" }, { "track_name", "n", "", "" },
                          { "track_author", "a", "", "" }, { "track_genre", "g", "", "" }, { "bars", "7", "", "" } } },
        { "bad factor", { { "audio", "ID3", "s.mp3", "audio/mpeg" }, { "track_name", "n", "", "" },
                            { "track_author", "a", "", "" }, { "track_genre", "g", "", "" },
                            { "bpm_factor", "fast", "", "" } } },
        { "long text", { { "audio", "ID3", "s.mp3", "audio/mpeg" }, { "track_name", std::string(2001, 'n'), "", "" },
                           { "track_author", "a", "", "" }, { "track_genre", "g", "", "" } } },
        { "two songs", { { "audio", "ID3", "s.mp3", "audio/mpeg" }, { "audio", "ID3", "t.mp3", "audio/mpeg" },
                           { "track_name", "n", "", "" }, { "track_author", "a", "", "" }, { "track_genre", "g", "", "" } } },
        { "a name twice", { { "audio", "ID3", "s.mp3", "audio/mpeg" }, { "track_name", "n", "", "" },
                              { "track_name", "m", "", "" }, { "track_author", "a", "", "" },
                              { "track_genre", "g", "", "" } } },
    };
    for (auto const& c : cases) {
        auto reply = postForm("/api/zevravault/convert", c.items, m_token);
        EXPECT_EQ(reply.status, 400) << c.what;
        EXPECT_TRUE(reply.json()["message"].is_string()) << c.what;
    }
    auto tooBig = submit("Too big", std::string(m_settings.maxUploadBytes + 1, 'x'));
    EXPECT_EQ(tooBig.status, 413) << tooBig.body;
    EXPECT_EQ(submit("Fine after all").status, 200) << "a refused form leaves the server serving";
    auto listed = get("/api/zevravault/conversions", m_token).json()["conversions"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["track_name"], "Fine after all");
    // Refused songs leave nothing behind in the store.
    std::size_t stored = 0;
    for (auto const& entry : std::filesystem::directory_iterator(m_dataDir / "storage" / "uploads"))
        stored += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(stored, 1u);
}

std::size_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stoul(line.substr(6)) * 1024;
    ADD_FAILURE() << "no VmHWM in /proc/self/status";
    return 0;
}

// The peak becomes the present resident size.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Submits a form whose song is `songBytes` of generated bytes, produced as
// they are sent, so the client holds none of it.
Reply submitGeneratedSong(std::uint16_t port, const std::string& token, std::size_t songBytes)
{
    const std::string boundary = "sonavell-test-boundary-7f3a";
    std::string head;
    for (auto [name, value] : { std::pair { "track_name", "Long song" }, { "track_author", "Me" }, { "track_genre", "Pop" } })
        head += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", boundary, name, value);
    head += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"long.mp3\"\r\n"
                        "Content-Type: audio/mpeg\r\n\r\n",
        boundary);
    std::string tail = fmt::format("\r\n--{}--\r\n", boundary);
    const std::string filler(64 * 1024, 'x');
    std::size_t total = head.size() + songBytes + tail.size();
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    client.set_write_timeout(60, 0);
    auto result = client.Post("/api/zevravault/convert", { { "Authorization", "Bearer " + token } }, total,
        [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset < head.size())
                return sink.write(head.data() + offset, head.size() - offset);
            if (offset < head.size() + songBytes)
                return sink.write(filler.data(), std::min({ length, filler.size(), head.size() + songBytes - offset }));
            std::size_t into = offset - head.size() - songBytes;
            return sink.write(tail.data() + into, tail.size() - into);
        },
        "multipart/form-data; boundary=" + boundary);
    if (!result)
        return Reply { 0, httplib::to_string(result.error()), {} };
    return Reply { result->status, result->body, result->headers };
}

TEST_F(Conversions, SongsGoToDiskAsTheyArriveWhateverTheirNumber)
{
    constexpr std::size_t kSongBytes = 32 * 1024 * 1024;
    constexpr int kUploads = 3;
    stopServer();
    m_settings.maxUploadBytes = 2 * kSongBytes;
    // Fails at once and keeps nothing: only the uploads are measured.
    startServer([](const ConversionJob&) -> ErrorOr<std::vector<std::uint8_t>> { return fail("not converted"); });

    resetPeakResident();
    auto before = peakResidentBytes();
    std::vector<Reply> replies(kUploads);
    std::vector<std::thread> uploads;
    for (int i = 0; i < kUploads; ++i)
        uploads.emplace_back([&, i] { replies[i] = submitGeneratedSong(m_server->port(), m_token, kSongBytes); });
    for (auto& upload : uploads)
        upload.join();
    auto grown = peakResidentBytes() - before;

    for (auto const& reply : replies) {
        ASSERT_EQ(reply.status, 200) << reply.body;
        std::string id = reply.json()["id"];
        EXPECT_EQ(std::filesystem::file_size(m_dataDir / "storage" / conversionAudioKey(id)), kSongBytes);
    }
    // Held whole, each song took its size at least twice (the body, then
    // its part). The worker reads one song at a time to convert it.
    EXPECT_LT(grown, 2 * kSongBytes) << "peak grew by " << grown / (1024 * 1024) << " MiB";
}

TEST_F(Conversions, TheBuiltInEngineEndsAnUnreadableSongFailedWithAMessage)
{
    stopServer();
    startServer(); // no engine given: the one built into this binary, or its stand-in
    std::string id = submit("Noise", "definitely not audio").json()["id"];
    auto done = waitUntilDone(id);
    EXPECT_EQ(done["status"], "FAILED");
    ASSERT_TRUE(done["errorMessage"].is_string());
    EXPECT_FALSE(done["errorMessage"].get<std::string>().empty());
    if (!conversionEngineAvailable()) {
        EXPECT_NE(done["errorMessage"].get<std::string>().find("not available"), std::string::npos);
    }
}

TEST_F(Conversions, QueuedConversionsResumeAfterARestart)
{
    stopServer();
    // What a server stopped mid-way leaves behind: a record still being
    // processed, with its uploaded song.
    {
        auto store = DataStore::open(m_dataDir / "devserver.sqlite3");
        ASSERT_TRUE(store.has_value());
        auto user = (*store)->userByEmail("conv@example.com");
        ASSERT_TRUE(user && *user);
        ConversionRecord record;
        record.id = "left-behind";
        record.userId = (*user)->id;
        record.status = ConversionStatus::Processing;
        record.trackName = "Interrupted";
        record.trackAuthor = "Me";
        record.trackGenre = "Pop";
        record.createdAt = rfc3339Now();
        ASSERT_TRUE((*store)->insertConversion(record).has_value());
        auto storage = ObjectStorage::open(m_dataDir / "storage");
        ASSERT_TRUE(storage.has_value());
        ASSERT_TRUE(storage->write(conversionAudioKey("left-behind"), "ID3").has_value());
    }
    startServer(m_engine.engine());
    EXPECT_EQ(waitUntilDone("left-behind")["status"], "SUCCESS");
}

} // namespace
} // namespace sonavell::devserver::testing
