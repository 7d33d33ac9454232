#include "fixture.h"

#include "data_store.h"
#include "object_storage.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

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
    };
    for (auto const& c : cases) {
        auto reply = postForm("/api/zevravault/convert", c.items, m_token);
        EXPECT_EQ(reply.status, 400) << c.what;
        EXPECT_TRUE(reply.json()["message"].is_string()) << c.what;
    }
    EXPECT_EQ(get("/api/zevravault/conversions", m_token).json()["conversions"], nlohmann::json::array());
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
