#include "platform/mediacontrols/media_controls.h"
#include "platform/mediacontrols/mpris_media_controls.h"
#include "support/media_player_client.h"
#include "support/session_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <gio/gio.h>
#include <unistd.h>

namespace sonavell::mediacontrols {
namespace {

using namespace std::chrono_literals;
using testing::MediaPlayerClient;
using testing::SessionBus;

constexpr auto kWait = 10s;
constexpr std::string_view kBusName = "org.mpris.MediaPlayer2.sonavell";

// What a handler received (commands, volumes), on the controls' thread.
template<typename Value>
class ReceivedLog {
public:
    std::function<void(Value)> handler()
    {
        return [this](Value value) {
            std::lock_guard lock(m_mutex);
            m_received.push_back(value);
            m_arrived.notify_all();
        };
    }

    std::optional<Value> next()
    {
        std::unique_lock lock(m_mutex);
        if (!m_arrived.wait_for(lock, kWait, [&] { return !m_received.empty(); }))
            return std::nullopt;
        auto value = m_received.front();
        m_received.pop_front();
        return value;
    }

    bool empty()
    {
        std::lock_guard lock(m_mutex);
        return m_received.empty();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Value> m_received;
};

class MprisMediaControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.ok()) << "dbus-daemon did not start";
        auto controls = createMprisMediaControls({.identity = "Sonavell", .name = "sonavell", .onCommand = m_log.handler(),
            .onVolume = m_volumes.handler()}, m_bus.address());
        ASSERT_TRUE(controls) << controls.error().message();
        m_controls = std::move(*controls);
        auto client = MediaPlayerClient::connect(m_bus.address(), std::string(kBusName));
        ASSERT_TRUE(client) << client.error().message();
        m_client = std::move(*client);
    }

    SessionBus m_bus;
    ReceivedLog<Command> m_log;
    ReceivedLog<double> m_volumes;
    std::unique_ptr<MediaControls> m_controls;
    std::unique_ptr<MediaPlayerClient> m_client;
};

NowPlaying playing(std::string trackId, std::string title)
{
    return {.trackId = std::move(trackId), .title = std::move(title), .artist = "Ada", .coverURL = "http://127.0.0.1:4500/track/t1/cover.jpg",
        .state = PlaybackState::Playing, .canPlay = true, .canGoNext = true, .canGoPrevious = true};
}

TEST_F(MprisMediaControlsTest, IsReachableUnderItsNameAsSoonAsCreatedShowingNothingPlaying)
{
    EXPECT_TRUE(m_client->present());
    auto root = m_client->properties(testing::kMediaPlayerInterface);
    ASSERT_TRUE(root) << root.error().message();
    EXPECT_EQ((*root)["Identity"], "Sonavell");
    // The installed sonavell.desktop: the desktop shows the program's icon and name.
    EXPECT_EQ((*root)["DesktopEntry"], "sonavell");
    EXPECT_EQ((*root)["CanQuit"], "true");
    EXPECT_EQ((*root)["CanRaise"], "true");
    EXPECT_EQ((*root)["HasTrackList"], "false");

    auto player = m_client->playerProperties();
    ASSERT_TRUE(player) << player.error().message();
    EXPECT_EQ((*player)["PlaybackStatus"], "Stopped");
    EXPECT_EQ((*player)["Metadata/mpris:trackid"], "/org/mpris/MediaPlayer2/TrackList/NoTrack");
    EXPECT_FALSE(player->contains("Metadata/xesam:title"));
    EXPECT_EQ((*player)["CanPlay"], "false");
    EXPECT_EQ((*player)["CanGoNext"], "false");
    EXPECT_EQ((*player)["CanSeek"], "false");
    EXPECT_EQ((*player)["CanControl"], "true");
}

TEST_F(MprisMediaControlsTest, HandsEachDesktopCommandToTheHandlerInOrder)
{
    struct Case {
        std::string_view interface;
        std::string_view method;
        Command command;
    };
    const Case cases[] = {
        {testing::kMediaPlayerPlayerInterface, "PlayPause", Command::PlayPause},
        {testing::kMediaPlayerPlayerInterface, "Play", Command::Play},
        {testing::kMediaPlayerPlayerInterface, "Pause", Command::Pause},
        {testing::kMediaPlayerPlayerInterface, "Stop", Command::Stop},
        {testing::kMediaPlayerPlayerInterface, "Next", Command::Next},
        {testing::kMediaPlayerPlayerInterface, "Previous", Command::Previous},
        {testing::kMediaPlayerInterface, "Raise", Command::Raise},
        {testing::kMediaPlayerInterface, "Quit", Command::Quit},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.method);
        auto called = m_client->call(test.interface, test.method);
        ASSERT_TRUE(called) << called.error().message();
        EXPECT_EQ(m_log.next(), test.command);
    }
}

TEST_F(MprisMediaControlsTest, AnnouncesExactlyThePropertiesThatChanged)
{
    m_controls->show(playing("t1", "Night Drive"));
    auto started = m_client->nextChange(kWait);
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_EQ((*started)["PlaybackStatus"], "Playing");
    EXPECT_EQ((*started)["Metadata/xesam:title"], "Night Drive");
    EXPECT_EQ((*started)["Metadata/xesam:artist"], "Ada");
    EXPECT_EQ((*started)["Metadata/mpris:artUrl"], "http://127.0.0.1:4500/track/t1/cover.jpg");
    EXPECT_EQ((*started)["Metadata/mpris:trackid"], "/org/sonavell/track/t1");
    EXPECT_EQ((*started)["CanPlay"], "true");
    EXPECT_EQ((*started)["CanPause"], "true");
    EXPECT_EQ((*started)["CanGoNext"], "true");
    EXPECT_EQ((*started)["CanGoPrevious"], "true");

    // Showing the same again says nothing: the next signal is the stop alone.
    m_controls->show(playing("t1", "Night Drive"));
    auto stoppedState = playing("t1", "Night Drive");
    stoppedState.state = PlaybackState::Stopped;
    m_controls->show(stoppedState);
    auto stopped = m_client->nextChange(kWait);
    ASSERT_TRUE(stopped) << stopped.error().message();
    EXPECT_EQ(*stopped, (testing::PropertyTexts{{"PlaybackStatus", "Stopped"}}));

    auto other = playing("t2", "Low Tide");
    other.state = PlaybackState::Stopped;
    m_controls->show(other);
    auto changedTrack = m_client->nextChange(kWait);
    ASSERT_TRUE(changedTrack) << changedTrack.error().message();
    EXPECT_FALSE(changedTrack->contains("PlaybackStatus"));
    EXPECT_EQ((*changedTrack)["Metadata/xesam:title"], "Low Tide");

    auto now = m_client->playerProperties();
    ASSERT_TRUE(now) << now.error().message();
    EXPECT_EQ((*now)["PlaybackStatus"], "Stopped");
    EXPECT_EQ((*now)["Metadata/xesam:title"], "Low Tide");
    EXPECT_EQ((*now)["Metadata/mpris:trackid"], "/org/sonavell/track/t2");
}

TEST_F(MprisMediaControlsTest, VolumeReadsWhatWasShownAndAnnouncesEachChange)
{
    auto initial = m_client->playerProperties();
    ASSERT_TRUE(initial) << initial.error().message();
    EXPECT_EQ((*initial)["Volume"], "1.0");

    auto quieter = playing("t1", "Night Drive");
    quieter.volume = 0.25;
    m_controls->show(quieter);
    auto started = m_client->nextChange(kWait);
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_EQ((*started)["Volume"], "0.25");

    // Only the volume changed: only the volume is announced.
    quieter.volume = 0.0;
    m_controls->show(quieter);
    auto muted = m_client->nextChange(kWait);
    ASSERT_TRUE(muted) << muted.error().message();
    EXPECT_EQ(*muted, (testing::PropertyTexts{{"Volume", "0.0"}}));
    EXPECT_EQ((*m_client->playerProperties())["Volume"], "0.0");
}

TEST_F(MprisMediaControlsTest, TheDesktopSetsTheVolumeWithinZeroToOneAndHearsOfIt)
{
    struct Case {
        double asked;
        double taken;
        std::string_view reads;
    };
    const Case cases[] = {
        {0.5, 0.5, "0.5"},
        {-0.3, 0.0, "0.0"},  // below 0 is 0
        {1.75, 1.0, "1.0"},  // this player does not amplify
        {0.125, 0.125, "0.125"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.asked);
        auto set = m_client->setPlayerProperty("Volume", test.asked);
        ASSERT_TRUE(set) << set.error().message();
        EXPECT_EQ(m_volumes.next(), test.taken);
        auto change = m_client->nextChange(kWait);
        ASSERT_TRUE(change) << change.error().message();
        EXPECT_EQ(*change, (testing::PropertyTexts{{"Volume", std::string(test.reads)}}));
        EXPECT_EQ((*m_client->playerProperties())["Volume"], test.reads);
    }

    // The rate stays fixed, and refusing it reaches no handler.
    auto rate = m_client->setPlayerProperty("Rate", 2.0);
    ASSERT_FALSE(rate);
    EXPECT_NE(rate.error().message().find("NotSupported"), std::string::npos) << rate.error().message();
    EXPECT_TRUE(m_volumes.empty());
}

TEST_F(MprisMediaControlsTest, TakesAnInstanceNameWhileAnotherPlayerHoldsTheName)
{
    auto second = createMprisMediaControls({.identity = "Sonavell", .name = "sonavell"}, m_bus.address());
    ASSERT_TRUE(second) << second.error().message();
    auto instance = MediaPlayerClient::connect(m_bus.address(), fmt::format("{}.instance{}", kBusName, ::getpid()));
    ASSERT_TRUE(instance) << instance.error().message();
    EXPECT_TRUE(instance->get()->present());
    auto root = instance->get()->properties(testing::kMediaPlayerInterface);
    ASSERT_TRUE(root) << root.error().message();
    EXPECT_EQ((*root)["Identity"], "Sonavell");
}

TEST(MediaControls, FailWithoutASessionBus)
{
    // The test main points the session bus at "disabled:".
    auto controls = create({.identity = "Sonavell", .name = "sonavell"});
    ASSERT_FALSE(controls);
    EXPECT_NE(controls.error().message().find("session bus"), std::string::npos) << controls.error().message();
}

TEST(MediaControls, TrackIdsBecomeDistinctValidObjectPaths)
{
    const std::string_view ids[] = {"", "t1", "0a9f", "a-b", "a_2db", "a_b", "a/b", "Lied über", "a b"};
    std::set<std::string> paths;
    for (auto id : ids) {
        auto path = trackObjectPath(id);
        EXPECT_TRUE(g_variant_is_object_path(path.c_str())) << id << " -> " << path;
        paths.insert(path);
    }
    EXPECT_EQ(paths.size(), std::size(ids));
    EXPECT_EQ(trackObjectPath(""), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

} // namespace
} // namespace sonavell::mediacontrols
