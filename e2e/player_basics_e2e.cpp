// What a listener expects of the NOW PLAYING panel and what lies around it,
// in the real app against a development server: the idle panel says that
// nothing plays, Next and Previous keep to the list a track was started from
// whatever a search shows, a download's toast covers none of the player's
// controls, a yellow cover leaves the text readable, and a long playlist
// name or the smallest window leaves the panels as they are.

#include "e2e/eventually.h"
#include "e2e/seeded_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace sonavell::e2e {
namespace {

using nlohmann::json;

// As bright a yellow as covers come: the hardest page colour for light text.
constexpr demogen::Hsv kBrightYellow{.hue = 1.0 / 6.0, .saturation = 0.85, .value = 1.0};

const std::vector<CatalogueEntry> kTracks = {
    {"alpha-tune", "Alpha Tune", kBrightYellow},
    {"beta-tune", "Beta Tune"},
    {"gamma-tune", "Gamma Tune"},
};

// Which toasts overlap which of the player's controls, gauge and plot, by
// the boxes the page lays them out in.
constexpr std::string_view kToastOverlapScript = R"JS(
const guarded = [
  ...['Previous Track', 'Play', 'Stop', 'Next Track'].map((name) => [name, `.now-playing button[aria-label="${name}"]`]),
  ['level gauge', '.level-gauge'],
  ['activity plot', '.activity-plot'],
].flatMap(([name, selector]) => [...document.querySelectorAll(selector)].map((element) => [name, element.getBoundingClientRect()]));
const toasts = [...document.querySelectorAll('.Toastify__toast')];
const hits = [];
for (const toast of toasts) {
  const t = toast.getBoundingClientRect();
  for (const [name, b] of guarded)
    if (t.left < b.right && b.left < t.right && t.top < b.bottom && b.top < t.bottom) hits.push(`${toast.textContent} over ${name}`);
}
return { toasts: toasts.map((toast) => toast.textContent), guarded: guarded.map(([name]) => name), hits };
)JS";

// The contrast of a text against what lies behind it, computed in the page:
// the page's colour (the cover's) with every background layer of the text's
// ancestors laid over it, as the glass panels are drawn.
constexpr std::string_view kContrastScript = R"JS(
const [what] = arguments;
const parse = (text) => {
  const match = /rgba?\(([^)]+)\)/.exec(text ?? '');
  if (!match) return null;
  const parts = match[1].split(/[\s,/]+/).filter(Boolean).map(Number);
  return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
};
const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3]));
const channel = (value) => {
  const c = value / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
};
const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
const ratio = (a, b) => {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
};
const page = parse(getComputedStyle(document.body).backgroundColor).slice(0, 3);
const behind = (element) => {
  const chain = [];
  for (let at = element; at && at !== document.body; at = at.parentElement) chain.unshift(at);
  let colour = page;
  for (const at of chain) {
    const style = getComputedStyle(at);
    const fill = parse(style.backgroundColor);
    if (fill && fill[3] > 0) colour = over(fill, colour);
    for (const gradient of style.backgroundImage.matchAll(/gradient\((rgba?\([^)]+\))/g)) colour = over(parse(gradient[1]), colour);
  }
  return colour;
};
const placeholderColour = (input) => {
  for (const sheet of document.styleSheets) {
    let rules = [];
    try { rules = [...sheet.cssRules]; } catch { continue; }
    for (const rule of rules)
      if (rule.selectorText?.includes('track-list__search::placeholder') && rule.style.color) return rule.style.color;
  }
  return getComputedStyle(input, '::placeholder').color;
};
const element = document.querySelector(what === 'placeholder' ? '.track-list__search' : '.now-playing__author');
if (!element) return { error: `no ${what}` };
const backdrop = behind(element);
const text = parse(what === 'placeholder' ? placeholderColour(element) : getComputedStyle(element).color);
return { page, backdrop, text, ratio: ratio(over(text, backdrop), backdrop) };
)JS";

class PlayerBasics : public SeededCatalogueTest {
protected:
    std::vector<CatalogueEntry> catalogue() const override { return kTracks; }

    bool plays(std::string_view trackId) { return status() == json{{"isPlaying", true}, {"currentTrackId", trackId}}; }

    json boxOf(std::string_view selector)
    {
        auto box = page().evaluate(fmt::format(
            "const b = document.querySelector('{}')?.getBoundingClientRect();"
            "return b ? {{ left: b.left, top: b.top, right: b.right, bottom: b.bottom, width: b.width }} : null;",
            selector));
        return box ? *box : json();
    }

    void playFromTheList(const CatalogueEntry& track)
    {
        // The row: nothing plays yet, so the NOW PLAYING panel does not name it too.
        ASSERT_TRUE(succeeded(page().click(Locator::text(track.trackName))));
        ASSERT_TRUE(eventually([&] { return plays(track.trackId); })) << status().dump();
    }
};

TEST_F(PlayerBasics, NextAndPreviousKeepToTheStartedListAndTheDownloadToastCoversNoControl)
{
    signIn();
    // Nothing has played: the panel says so, and no row passes for playing.
    ASSERT_TRUE(succeeded(page().waitForText("Pick a track to start")));
    EXPECT_EQ(textOf(".level-gauge__label"), "Not playing");
    EXPECT_EQ(textOf(".now-playing__author"), "");
    screenshot("idle-panel");

    playFromTheList(kTracks[0]);
    ASSERT_TRUE(eventually([&] { return textOf(".level-gauge__label") == "Level 1 of 2"; })) << textOf(".level-gauge__label");

    // A search that hides the playing track.
    ASSERT_TRUE(succeeded(page().type(Locator::placeholder("Search for tracks..."), "gamma")));
    ASSERT_TRUE(eventually([&] { return listedTracks() == 1; })) << listedTracks();

    // Next steps from Alpha to Beta, the next of the list Alpha was started
    // from, and downloads it under one toast, which stays clear of the
    // player's controls all the while.
    ASSERT_TRUE(succeeded(page().click(Locator::button("Next Track"))));
    std::vector<std::string> overlaps;
    bool sawToast = false;
    bool sawDone = false;
    ASSERT_TRUE(eventually([&] {
        auto seen = page().evaluate(kToastOverlapScript);
        if (!seen)
            return false;
        for (const auto& hit : (*seen)["hits"])
            overlaps.push_back(hit.get<std::string>());
        EXPECT_GE((*seen)["guarded"].size(), 4u) << seen->dump();
        sawToast = sawToast || !(*seen)["toasts"].empty();
        for (const auto& text : (*seen)["toasts"])
            sawDone = sawDone || text.get<std::string>() == "Downloaded \"Beta Tune\"";
        return sawDone && plays("beta-tune");
    })) << status().dump();
    EXPECT_TRUE(sawToast);
    EXPECT_TRUE(overlaps.empty()) << json(overlaps).dump();
    auto toasts = page().evaluate("return document.querySelectorAll('.Toastify__toast').length;");
    ASSERT_TRUE(toasts);
    EXPECT_EQ(*toasts, 1) << "the download's steps stacked instead of changing one toast";
    screenshot("download-toast-after-next");

    // Previous goes back to Alpha, though the list on screen holds only Gamma.
    ASSERT_TRUE(succeeded(page().click(Locator::button("Previous Track"))));
    ASSERT_TRUE(eventually([&] { return plays("alpha-tune"); })) << status().dump();
    ASSERT_TRUE(succeeded(page().click(Locator::button("Previous Track"))));
    ASSERT_TRUE(eventually([&] { return plays("gamma-tune"); })) << status().dump();
    EXPECT_EQ(listedTracks(), 1);
}

TEST_F(PlayerBasics, ABrightYellowCoverLeavesTheAuthorAndTheSearchPlaceholderReadable)
{
    signIn();
    auto before = page().evaluate("return getComputedStyle(document.body).backgroundColor;");
    ASSERT_TRUE(before);
    playFromTheList(kTracks[0]);
    // The cover's yellow becomes the page's colour.
    ASSERT_TRUE(eventually([&] {
        auto now = page().evaluate(kContrastScript, json::array({"author"}));
        if (!now || !now->contains("page"))
            return false;
        const auto& colour = (*now)["page"];
        return colour[0].get<double>() > 180 && colour[1].get<double>() > 160 && colour[2].get<double>() < 120;
    })) << page().evaluate(kContrastScript, json::array({"author"})).value_or(json()).dump();
    ASSERT_TRUE(page().waitUntilStill());
    for (auto const* what : {"author", "placeholder"}) {
        auto measured = page().evaluate(kContrastScript, json::array({what}));
        ASSERT_TRUE(measured) << measured.error().message();
        ASSERT_TRUE(measured->contains("ratio")) << measured->dump();
        EXPECT_GE((*measured)["ratio"].get<double>(), 4.5) << what << ": " << measured->dump();
    }
    screenshot("yellow-cover-main-screen");
}

TEST_F(PlayerBasics, ALongPlaylistNameAndTheSmallestWindowLeaveThePanelsInPlace)
{
    signIn();
    ASSERT_TRUE(succeeded(page().waitForText("No playlists found")));
    auto panel = boxOf(".side-panel--left");
    ASSERT_TRUE(panel.is_object()) << panel.dump();

    const std::string longName(60, 'W');
    ASSERT_TRUE(succeeded(page().click(Locator::button("New Playlist"))));
    ASSERT_TRUE(succeeded(page().fill(Locator::placeholder("Playlist name"), longName)));
    ASSERT_TRUE(succeeded(page().click(Locator::button("Create"))));
    ASSERT_TRUE(succeeded(page().find(Locator::text(longName))));
    ASSERT_TRUE(page().waitUntilStill());
    EXPECT_EQ(boxOf(".side-panel--left")["width"], panel["width"]);
    playFromTheList(kTracks[1]);
    ASSERT_TRUE(page().waitUntilStill());
    screenshot("long-playlist-name");

    // The smallest window the page is laid out for: the player's controls,
    // its gauge and the search stay whole and inside it, side by side.
    ASSERT_TRUE(app->xdotool("search --onlyvisible --name '^Sonavell$' windowsize %@ 900 600"));
    ASSERT_TRUE(eventually([&] {
        auto geometry = app->windowGeometry();
        return geometry && geometry->width == 900 && geometry->height == 600;
    }));
    ASSERT_TRUE(eventually([&] {
        auto width = page().evaluate("return window.innerWidth;");
        return width && *width == 900;
    }));
    ASSERT_TRUE(page().waitUntilStill());
    auto viewport = page().evaluate("return { width: window.innerWidth, height: window.innerHeight };");
    ASSERT_TRUE(viewport);
    auto search = boxOf(".track-list__search");
    auto player = boxOf(".side-panel--right");
    for (auto const* selector :
        {R"(.now-playing button[aria-label="Previous Track"])", R"(.now-playing button[aria-label="Stop"])",
            R"(.now-playing button[aria-label="Next Track"])", ".level-gauge", ".track-list__search"}) {
        auto box = boxOf(selector);
        ASSERT_TRUE(box.is_object()) << selector;
        EXPECT_GE(box["left"].get<double>(), 0) << selector << box.dump();
        EXPECT_GE(box["top"].get<double>(), 0) << selector << box.dump();
        EXPECT_LE(box["right"].get<double>(), (*viewport)["width"].get<double>()) << selector << box.dump();
        EXPECT_LE(box["bottom"].get<double>(), (*viewport)["height"].get<double>()) << selector << box.dump();
    }
    EXPECT_LE(search["right"].get<double>(), player["left"].get<double>()) << search.dump() << player.dump();
    EXPECT_EQ(boxOf(".side-panel--left")["width"], panel["width"]);
    screenshot("minimum-window-size");
}

} // namespace
} // namespace sonavell::e2e
