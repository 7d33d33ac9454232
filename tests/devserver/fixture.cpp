#include "fixture.h"

#include "support/test_home.h"
#include "zevracore/package_writer.h"

namespace sonavell::devserver::testing {

nlohmann::json Reply::json() const
{
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << body;
    return parsed;
}

std::string coverBytesOf(const std::string& trackId) { return "\xFF\xD8\xFF cover of " + trackId; }

std::vector<std::uint8_t> makePackage(const TrackSpec& spec)
{
    zevracore::Config config;
    config.TrackID = spec.id;
    config.Version = 1;
    config.TrackName = spec.name;
    config.TrackAuthor = spec.author;
    config.TrackGenre = spec.genre;
    config.IsAIGenerated = spec.ai;
    config.TrackDescription = spec.description;
    config.Tempo = spec.tempo;
    config.TransitionBar = 4;
    config.Signature = { 4, 4 };
    config.FileNamesSorted = { { "calm.ogg" }, { "busy.ogg" } };
    std::string cover = coverBytesOf(spec.id);
    std::vector<std::vector<zevracore::OggFile>> audio { { { "calm.ogg", { 'O', 'g', 'g', 'S', 1 } } },
        { { "busy.ogg", { 'O', 'g', 'g', 'S', 2 } } } };
    auto package = zevracore::encodePackage(config,
        std::span(reinterpret_cast<const std::uint8_t*>(cover.data()), cover.size()), audio);
    EXPECT_TRUE(package.has_value());
    return package.value_or(std::vector<std::uint8_t> {});
}

void ServerFixture::SetUp()
{
    m_dataDir = sonavell::testing::makeTempDir("devserver");
    m_settings.listenHost = "127.0.0.1";
    m_settings.listenPort = 0;
    m_settings.dataDir = m_dataDir;
    m_settings.signingKey = kSigningKey;
    m_settings.logRequests = false;
    m_settings.maxUploadBytes = 4 * 1024 * 1024;
    startServer();
}

void ServerFixture::TearDown() { stopServer(); }

void ServerFixture::startServer(ConversionEngine engine)
{
    auto server = DevServer::start(ServerOptions { m_settings, std::move(engine) });
    ASSERT_TRUE(server.has_value()) << server.error().message();
    m_server = std::move(*server);
    m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->port());
    m_client->set_read_timeout(60, 0);
}

void ServerFixture::stopServer()
{
    m_client.reset();
    m_server.reset();
}

namespace {

httplib::Headers authHeaders(const std::string& token)
{
    if (token.empty())
        return {};
    return { { "Authorization", "Bearer " + token } };
}

Reply toReply(const httplib::Result& result)
{
    EXPECT_TRUE(result) << "no answer: " << httplib::to_string(result.error());
    if (!result)
        return {};
    return { result->status, result->body, result->headers };
}

} // namespace

Reply ServerFixture::get(const std::string& path, const std::string& token)
{
    return toReply(m_client->Get(path, authHeaders(token)));
}

Reply ServerFixture::post(const std::string& path, const nlohmann::json& body, const std::string& token)
{
    return postRaw(path, body.dump(), "application/json", token);
}

Reply ServerFixture::postRaw(const std::string& path, const std::string& body, const std::string& contentType,
    const std::string& token)
{
    return toReply(m_client->Post(path, authHeaders(token), body, contentType));
}

Reply ServerFixture::put(const std::string& path, const nlohmann::json& body, const std::string& token)
{
    return toReply(m_client->Put(path, authHeaders(token), body.dump(), "application/json"));
}

Reply ServerFixture::patch(const std::string& path, const nlohmann::json& body, const std::string& token)
{
    return toReply(m_client->Patch(path, authHeaders(token), body.dump(), "application/json"));
}

Reply ServerFixture::del(const std::string& path, const std::string& token)
{
    return toReply(m_client->Delete(path, authHeaders(token)));
}

Reply ServerFixture::postForm(const std::string& path, const httplib::MultipartFormDataItems& items,
    const std::string& token)
{
    return toReply(m_client->Post(path, authHeaders(token), items));
}

Reply ServerFixture::fetch(const std::string& url)
{
    std::string prefix = m_server->baseUrl();
    EXPECT_EQ(url.rfind(prefix, 0), 0u) << url << " is not on " << prefix;
    return get(url.substr(prefix.size()));
}

std::string ServerFixture::registerUser(const std::string& email)
{
    auto reply = post("/api/user",
        { { "email", email }, { "password", kPassword }, { "firstName", "Ann" }, { "lastName", "Lee" },
            { "phoneNumber", "555" } });
    EXPECT_EQ(reply.status, 201) << reply.body;
    return reply.json().value("accessToken", "");
}

void ServerFixture::uploadTrack(const TrackSpec& spec, const std::string& token, bool approve)
{
    auto package = makePackage(spec);
    auto reply = postForm("/api/zevravault",
        { { "file", std::string(package.begin(), package.end()), spec.id + ".zevra", "application/octet-stream" },
            { "autoApprove", approve ? "true" : "false", "", "" } },
        token);
    ASSERT_EQ(reply.status, 201) << reply.body;
}

} // namespace sonavell::devserver::testing
