#include "e2e/seeded_catalogue.h"

#include "demogen/fixture.h"
#include "support/test_home.h"

#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace sonavell::e2e {

ErrorOr<void> seedCatalogue(ApiServer& server, std::span<const CatalogueEntry> entries)
{
    auto folder = testing::makeTempDir("catalogue");
    std::uint32_t seed = 1;
    for (const auto& entry : entries) {
        demogen::FixtureSpec spec;
        spec.tempo = 240;
        spec.stemsPerLevel = {1, 1};
        spec.secondsPerStem = 2.0;
        spec.trackName = entry.trackName;
        spec.seed = seed++;
        spec.coverBase = entry.coverColour;
        auto made = TRY(demogen::makeFixturePackage(folder, entry.trackId, spec));
        std::ifstream in(made.path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TRY(server.addTrack(bytes));
    }
    return {};
}

void SeededCatalogueTest::SetUp()
{
    audio = std::make_unique<DiskAudio>();
    auto api = ApiServer::start();
    ASSERT_TRUE(api) << api.error().message();
    server = std::move(*api);
    auto account = server->registerUser(kEmail, kPassword);
    ASSERT_TRUE(account) << account.error().message();
    auto seeded = seedCatalogue(*server, catalogue());
    ASSERT_TRUE(seeded) << seeded.error().message();

    auto started = AppSession::start({.serverURL = server->baseUrl(), .sessionBusAddress = sessionBusAddress()});
    ASSERT_TRUE(started) << started.error().message();
    app = std::move(*started);
}

void SeededCatalogueTest::signIn()
{
    ASSERT_TRUE(succeeded(page().fill(Locator::placeholder("Email"), kEmail)));
    ASSERT_TRUE(succeeded(page().fill(Locator::placeholder("Password"), kPassword)));
    ASSERT_TRUE(succeeded(page().click(Locator::button("Login"))));
    ASSERT_TRUE(succeeded(page().waitForText(catalogue().front().trackName)));
}

void SeededCatalogueTest::screenshot(std::string_view name)
{
    auto saved = app->screenshot(name);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().message());
}

nlohmann::json SeededCatalogueTest::status()
{
    auto answer = app->call("GetStatus");
    EXPECT_TRUE(answer) << (answer ? "" : answer.error().message());
    return answer ? *answer : nlohmann::json();
}

std::string SeededCatalogueTest::textOf(std::string_view selector)
{
    auto text = page().evaluate(fmt::format("return document.querySelector('{}')?.textContent ?? '';", selector));
    return text && text->is_string() ? text->get<std::string>() : std::string();
}

int SeededCatalogueTest::listedTracks()
{
    auto count = page().evaluate(
        "const rows = document.querySelector('.track-list__rows');"
        "return rows ? Number(rows.dataset.trackCount) : -1;");
    return count && count->is_number() ? count->get<int>() : -1;
}

} // namespace sonavell::e2e
