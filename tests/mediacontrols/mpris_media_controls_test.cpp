#include "platform/mediacontrols/media_controls.h"
#include "platform/mediacontrols/mpris_media_controls.h"
#include "support/media_player_client.h"
#include "support/session_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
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

// Commands as the handler received them, on the controls' thread.
class CommandLog {
public:
    CommandHandler handler()
    {
        return [this](Command command) {
            std::lock_guard lock(m_mutex);
            m_commands.push_back(command);
            m_arrived.notify_all();
        };
    }

    std::optional<Command> next()
    {
        std::unique_lock lock(m_mutex);
        if (!m_arrived.wait_for(lock, kWait, [&] { return !m_commands.empty(); }))
            return std::nullopt;
        auto command = m_commands.front();
        m_commands.pop_front();
        return command;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Command> m_commands;
};

class MprisMediaControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.ok()) << "dbus-daemon did not start";
        auto controls = createMprisMediaControls({.identity = "Sonavell", .name = "sonavell", .onCommand = m_log.handler()}, m_bus.address());
        ASSERT_TRUE(controls) << controls.error().message();
        m_controls = std::move(*controls);
        auto client = MediaPlayerClient::connect(m_bus.address(), std::string(kBusName));
        ASSERT_TRUE(client) << client.error().message();
        m_client = std::move(*client);
    }

    SessionBus m_bus;
    CommandLog m_log;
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
