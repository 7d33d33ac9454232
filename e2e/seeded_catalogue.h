#pragma once
// The main screen's usual set-up for end-to-end tests: a development server
// whose catalogue lists small generated packages (two one-stem levels of
// pure tones at 240 BPM, two seconds a stem, a cover each), one listener
// account on it, and the app pointed at the server with its mix written to
// a file (disk_audio.h).
//
//     class Search : public SeededCatalogueTest {
//         std::vector<CatalogueEntry> catalogue() const override { return {{"alpha-tune", "Alpha Tune"}}; }
//     };
//     TEST_F(Search, ...) { signIn(); ... }
//
// Thread contract: the test thread.

#include "demogen/cover.h"
#include "e2e/api_server.h"
#include "e2e/app_session.h"
#include "e2e/disk_audio.h"
#include "e2e/page.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace sonavell::e2e {

struct CatalogueEntry {
    std::string trackId;
    std::string trackName;
    // The cover's colour family; none: one of the seed's.
    std::optional<demogen::Hsv> coverColour = {};
};

// Generates each entry's package (seeded by its position, so the tones'
// noise differs) and lists it on the server, in order.
ErrorOr<void> seedCatalogue(ApiServer& server, std::span<const CatalogueEntry> entries);

class SeededCatalogueTest : public ::testing::Test {
protected:
    static constexpr std::string_view kEmail = "listener@example.test";
    static constexpr std::string_view kPassword = "correct-horse-1";

    // The tracks the server lists, in the catalogue's order (at least one).
    virtual std::vector<CatalogueEntry> catalogue() const = 0;
    // The D-Bus session bus the app sees; empty: none.
    virtual std::string sessionBusAddress() const { return {}; }

    void SetUp() override;

    Page& page() { return app->page(); }
    // Signs in through the login page as a person does and waits for the
    // catalogue's first track to show.
    void signIn();
    // A screenshot of the page under the build's e2e screenshot folder.
    void screenshot(std::string_view name);
    // The app's GetStatus answer; null (and a failed expectation) without one.
    nlohmann::json status();
    // The text of the first element `selector` matches; empty without one.
    std::string textOf(std::string_view selector);
    // Tracks the list holds, as its rows report them; -1 without a list.
    int listedTracks();

    // Declared first, so it outlives the app that writes to it.
    std::unique_ptr<DiskAudio> audio;
    std::unique_ptr<ApiServer> server;
    std::unique_ptr<AppSession> app;
};

} // namespace sonavell::e2e
