#include "app/bound_methods.h"
#include "app/volume/volume_control.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace sonavell::app {
namespace {

// Everything the volume reaches, as it reached it.
struct Reached {
    std::map<std::string, std::string, std::less<>> store;
    std::vector<std::string> saved;
    std::vector<float> gains;
    std::vector<double> desktop;
    std::vector<VolumeSetting> page;

    VolumeControl::Hooks hooks()
    {
        return {
            .load = [this](std::string_view key) {
                auto found = store.find(key);
                return found == store.end() ? std::string() : found->second;
            },
            .save = [this](std::string_view key, const std::string& value) {
                store[std::string(key)] = value;
                saved.emplace_back(key);
            },
            .applyGain = [this](float gain) { gains.push_back(gain); },
            .showOnDesktop = [this](double volume) { desktop.push_back(volume); },
            .tellPage = [this](const VolumeSetting& setting) { page.push_back(setting); },
        };
    }
};

TEST(VolumeControl, RestoresTheStoredSettingToTheOutputAndTheDesktopWithoutWritingIt)
{
    Reached reached;
    reached.store = {{"volume", "0.5"}, {"volumeMuted", "false"}};
    VolumeControl volume(reached.hooks());
    volume.restore();
    EXPECT_EQ(volume.GetVolume(), (VolumeSetting{.volume = 0.5, .muted = false}));
    EXPECT_EQ(reached.gains, std::vector<float>{0.125f});
    EXPECT_EQ(reached.desktop, std::vector<double>{0.5});
    EXPECT_TRUE(reached.saved.empty());
    EXPECT_TRUE(reached.page.empty());
}

TEST(VolumeControl, ReadsAnythingUnreadableInTheStoreAsTheDefault)
{
    struct Case {
        std::string_view volume;
        std::string_view muted;
        VolumeSetting expected;
    };
    const Case cases[] = {
        {"0.25", "true", {.volume = 0.25, .muted = true}},
        {"0", "false", {.volume = 0.0, .muted = false}},
        {"", "", {}},  // never stored: full and not muted
        {"1.5", "", {}},
        {"-0.1", "", {}},
        {"0.3x", "", {}},
        {"nan", "yes", {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.volume) + "/" + std::string(test.muted));
        EXPECT_EQ(parseVolumeSetting(test.volume, test.muted), test.expected);
    }
}

TEST(VolumeControl, ThePageSetsLevelAndMuteWhichReachOutputDesktopAndStoreButNotThePageAgain)
{
    Reached reached;
    VolumeControl volume(reached.hooks());
    volume.restore();
    BoundMethodTable table;
    table.bind("GetVolume", volume, &VolumeControl::GetVolume);
    table.bind("SetVolume", volume, &VolumeControl::SetVolume);

    ASSERT_TRUE(table.dispatch("SetVolume", nlohmann::json::array({0.5, false})));
    EXPECT_EQ(reached.gains.back(), 0.125f);
    EXPECT_EQ(reached.desktop.back(), 0.5);
    EXPECT_EQ(reached.store["volume"], "0.5");

    // Muting keeps the level: silence for the output, 0 for the desktop.
    ASSERT_TRUE(table.dispatch("SetVolume", nlohmann::json::array({0.5, true})));
    EXPECT_EQ(reached.gains.back(), 0.0f);
    EXPECT_EQ(reached.desktop.back(), 0.0);
    EXPECT_EQ(reached.store["volumeMuted"], "true");
    auto read = table.dispatch("GetVolume", nlohmann::json::array());
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, (nlohmann::json{{"volume", 0.5}, {"muted", true}}));

    // Out of range is the nearer end; the same setting again writes nothing.
    ASSERT_TRUE(table.dispatch("SetVolume", nlohmann::json::array({3, false})));
    EXPECT_EQ(volume.GetVolume(), (VolumeSetting{.volume = 1.0, .muted = false}));
    EXPECT_EQ(reached.gains.back(), 1.0f);
    const auto writes = reached.saved.size();
    ASSERT_TRUE(table.dispatch("SetVolume", nlohmann::json::array({1, false})));
    EXPECT_EQ(reached.saved.size(), writes);

    EXPECT_FALSE(table.dispatch("SetVolume", nlohmann::json::array({"loud", false})));
    EXPECT_TRUE(reached.page.empty());
}

TEST(VolumeControl, TheDesktopSetsTheLevelUnmutesAndMovesThePage)
{
    Reached reached;
    reached.store = {{"volume", "0.8"}, {"volumeMuted", "true"}};
    VolumeControl volume(reached.hooks());
    volume.restore();
    EXPECT_EQ(reached.desktop.back(), 0.0);

    volume.setFromDesktop(0.25);
    const VolumeSetting expected{.volume = 0.25, .muted = false};
    EXPECT_EQ(volume.GetVolume(), expected);
    EXPECT_EQ(reached.page, std::vector<VolumeSetting>{expected});
    EXPECT_EQ(reached.gains.back(), 0.25f * 0.25f * 0.25f);
    EXPECT_EQ(reached.store["volume"], "0.25");
    EXPECT_EQ(reached.store["volumeMuted"], "false");
    EXPECT_EQ(nlohmann::json(reached.page[0]), (nlohmann::json{{"volume", 0.25}, {"muted", false}}));
}

} // namespace
} // namespace sonavell::app
