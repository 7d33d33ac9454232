// The desktop media controls of Linux desktops: the MPRIS 2 interfaces on the
// D-Bus session bus, through GDBus.
//
// One thread of our own runs a GLib main context. It owns a private bus
// connection, answers every method call and property read, runs the command
// handler and announces changes with PropertiesChanged; show() only hands the
// new state to it. The object's state is therefore touched by that thread
// alone and needs no lock; only the hand-over does.

#include "platform/mediacontrols/mpris_media_controls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <gio/gio.h>
#include <unistd.h>

namespace sonavell::mediacontrols {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr std::string_view kBusNamePrefix = "org.mpris.MediaPlayer2.";
// The one path under /org/mpris the interface lets a player use for a track.
constexpr std::string_view kNoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr std::string_view kTrackPathPrefix = "/org/sonavell/track/";
// A bus that does not answer the name request within this time is as good as none.
constexpr int kBusCallTimeoutMs = 5000;
// RequestName's flag and answers, from the bus's own interface.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

struct CommandMethod {
    std::string_view interface;
    std::string_view method;
    Command command;
};

constexpr std::array kCommandMethods{
    CommandMethod{kRootInterface, "Raise", Command::Raise},
    CommandMethod{kRootInterface, "Quit", Command::Quit},
    CommandMethod{kPlayerInterface, "Play", Command::Play},
    CommandMethod{kPlayerInterface, "Pause", Command::Pause},
    CommandMethod{kPlayerInterface, "PlayPause", Command::PlayPause},
    CommandMethod{kPlayerInterface, "Stop", Command::Stop},
    CommandMethod{kPlayerInterface, "Next", Command::Next},
    CommandMethod{kPlayerInterface, "Previous", Command::Previous},
};

std::optional<Command> commandFor(std::string_view interface, std::string_view method)
{
    for (const auto& entry : kCommandMethods) {
        if (entry.interface == interface && entry.method == method)
            return entry.command;
    }
    return std::nullopt;
}

std::string takeError(GError* error)
{
    std::string message = error ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return message;
}

// GVariant strings must be UTF-8; the page's texts are, but a broken one must
// not cost the whole property.
GVariant* textVariant(const std::string& text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return g_variant_new_string(text.c_str());
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    GVariant* variant = g_variant_new_string(valid);
    g_free(valid);
    return variant;
}

GVariant* metadataVariant(const NowPlaying& now)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(trackObjectPath(now.trackId).c_str()));
    if (!now.trackId.empty()) {
        if (!now.title.empty())
            g_variant_builder_add(&builder, "{sv}", "xesam:title", textVariant(now.title));
        if (!now.artist.empty()) {
            GVariant* artist = textVariant(now.artist);
            g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_array(G_VARIANT_TYPE_STRING, &artist, 1));
        }
        if (!now.coverURL.empty())
            g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", textVariant(now.coverURL));
    }
    return g_variant_builder_end(&builder);
}

bool sameMetadata(const NowPlaying& a, const NowPlaying& b)
{
    return a.trackId == b.trackId && a.title == b.title && a.artist == b.artist && a.coverURL == b.coverURL;
}

class MprisMediaControls final : public MediaControls {
public:
    MprisMediaControls(Setup setup, std::string busAddress)
        : m_setup(std::move(setup))
        , m_busAddress(std::move(busAddress))
        , m_context(g_main_context_new())
        , m_loop(g_main_loop_new(m_context, FALSE))
    {
    }

    ~MprisMediaControls() override
    {
        if (m_thread.joinable()) {
            // Quit from inside the loop: a quit sent before the loop runs would be lost.
            g_main_context_invoke(m_context, [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            }, m_loop);
            m_thread.join();
        }
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    // Connects and publishes on the controls' thread; returns once the bus
    // name is ours or the attempt failed.
    ErrorOr<void> start()
    {
        std::promise<ErrorOr<void>> started;
        auto result = started.get_future();
        m_thread = std::thread([this, &started] { run(started); });
        auto outcome = result.get();
        if (!outcome)
            m_thread.join();
        return outcome;
    }

    void show(const NowPlaying& nowPlaying) override
    {
        std::lock_guard lock(m_handOverMutex);
        m_handedOver = nowPlaying;
        if (m_updateScheduled)
            return;
        m_updateScheduled = true;
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, &MprisMediaControls::onHandOver, this, nullptr);
        g_source_attach(source, m_context);
        g_source_unref(source);
    }

private:
    void run(std::promise<ErrorOr<void>>& started)
    {
        g_main_context_push_thread_default(m_context);
        if (auto published = publish(); !published) {
            withdraw();
            g_main_context_pop_thread_default(m_context);
            started.set_value(std::unexpected(published.error()));
            return;
        }
        started.set_value({});
        g_main_loop_run(m_loop);
        withdraw();
        g_main_context_pop_thread_default(m_context);
    }

    ErrorOr<void> publish()
    {
        GError* error = nullptr;
        std::string address = m_busAddress;
        if (address.empty()) {
            gchar* session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (!session)
                return failf("no session bus: {}", takeError(error));
            address = session;
            g_free(session);
        }
        m_connection = g_dbus_connection_new_for_address_sync(address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!m_connection)
            return failf("cannot connect to the session bus: {}", takeError(error));

        m_interfaces = g_dbus_node_info_new_for_xml(kIntrospection, &error);
        if (!m_interfaces)
            return failf("bad media player interface description: {}", takeError(error));
        static const GDBusInterfaceVTable vtable{&MprisMediaControls::onMethodCall, &MprisMediaControls::onGetProperty,
            &MprisMediaControls::onSetProperty, {}};
        for (std::size_t index = 0; index < m_registrations.size(); ++index) {
            m_registrations[index] = g_dbus_connection_register_object(
                m_connection, kObjectPath, m_interfaces->interfaces[index], &vtable, this, nullptr, &error);
            if (!m_registrations[index])
                return failf("cannot publish the media player object: {}", takeError(error));
        }

        // The objects answer before the name appears, so whoever sees the
        // name can ask them at once.
        const auto name = fmt::format("{}{}", kBusNamePrefix, m_setup.name);
        auto owned = requestName(name);
        if (!owned)
            return std::unexpected(owned.error());
        if (!*owned) {
            const auto instanceName = fmt::format("{}.instance{}", name, ::getpid());
            owned = requestName(instanceName);
            if (!owned)
                return std::unexpected(owned.error());
            if (!*owned)
                return failf("the bus names {} and {} are taken", name, instanceName);
        }
        return {};
    }

    // Whether the name became ours.
    ErrorOr<bool> requestName(const std::string& name)
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &error);
        if (!reply)
            return failf("cannot take the bus name {}: {}", name, takeError(error));
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        return answer == kPrimaryOwner || answer == kAlreadyOwner;
    }

    void withdraw()
    {
        if (m_connection) {
            for (auto& registration : m_registrations) {
                if (registration)
                    g_dbus_connection_unregister_object(m_connection, registration);
                registration = 0;
            }
            // Closing the connection gives the bus name back.
            g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
            m_connection = nullptr;
        }
        if (m_interfaces) {
            g_dbus_node_info_unref(m_interfaces);
            m_interfaces = nullptr;
        }
    }

    static gboolean onHandOver(gpointer self)
    {
        auto* controls = static_cast<MprisMediaControls*>(self);
        NowPlaying next;
        {
            std::lock_guard lock(controls->m_handOverMutex);
            next = controls->m_handedOver;
            controls->m_updateScheduled = false;
        }
        controls->announce(next);
        return G_SOURCE_REMOVE;
    }

    // Takes the new state and tells the bus which properties it changed.
    void announce(const NowPlaying& next)
    {
        const NowPlaying previous = std::exchange(m_now, next);
        std::vector<const char*> changed;
        if (previous.state != next.state)
            changed.push_back("PlaybackStatus");
        if (!sameMetadata(previous, next))
            changed.push_back("Metadata");
        if (previous.canPlay != next.canPlay) {
            changed.push_back("CanPlay");
            changed.push_back("CanPause");
        }
        if (previous.canGoNext != next.canGoNext)
            changed.push_back("CanGoNext");
        if (previous.canGoPrevious != next.canGoPrevious)
            changed.push_back("CanGoPrevious");
        if (previous.volume != next.volume)
            changed.push_back("Volume");
        announceChanged(changed);
    }

    void announceChanged(std::span<const char* const> changed)
    {
        if (changed.empty() || !m_connection)
            return;
        GVariantBuilder values;
        g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
        for (const char* property : changed)
            g_variant_builder_add(&values, "{sv}", property, propertyValue(kPlayerInterface, property));
        GVariantBuilder invalidated;
        g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
        g_dbus_connection_emit_signal(m_connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}as)", kPlayerInterface, &values, &invalidated), nullptr);
    }

    // The property's current value as a floating variant; null for an unknown one.
    GVariant* propertyValue(std::string_view interface, std::string_view property) const
    {
        if (interface == kRootInterface) {
            if (property == "CanQuit" || property == "CanRaise")
                return g_variant_new_boolean(TRUE);
            if (property == "HasTrackList")
                return g_variant_new_boolean(FALSE);
            if (property == "Identity")
                return textVariant(m_setup.identity);
            if (property == "DesktopEntry")
                return textVariant(m_setup.name);
            if (property == "SupportedUriSchemes" || property == "SupportedMimeTypes")
                return g_variant_new_strv(nullptr, 0);
            return nullptr;
        }
        if (property == "PlaybackStatus")
            return g_variant_new_string(m_now.state == PlaybackState::Playing ? "Playing" : "Stopped");
        if (property == "Metadata")
            return metadataVariant(m_now);
        if (property == "Rate" || property == "MinimumRate" || property == "MaximumRate")
            return g_variant_new_double(1.0);
        if (property == "Volume")
            return g_variant_new_double(m_now.volume);
        if (property == "Position")
            return g_variant_new_int64(0);
        if (property == "CanGoNext")
            return g_variant_new_boolean(m_now.canGoNext);
        if (property == "CanGoPrevious")
            return g_variant_new_boolean(m_now.canGoPrevious);
        // Pause stops: whatever can play can also be stopped.
        if (property == "CanPlay" || property == "CanPause")
            return g_variant_new_boolean(m_now.canPlay);
        if (property == "CanSeek")
            return g_variant_new_boolean(FALSE);
        if (property == "CanControl")
            return g_variant_new_boolean(TRUE);
        return nullptr;
    }

    static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
        GVariant*, GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* controls = static_cast<MprisMediaControls*>(self);
        if (std::string_view(method) == "OpenUri") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported", "this player opens no addresses");
            return;
        }
        // Seek and SetPosition do nothing: CanSeek is false.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        auto command = commandFor(interface, method);
        if (!command || !controls->m_setup.onCommand)
            return;
        try {
            controls->m_setup.onCommand(*command);
        } catch (...) {
            // Nothing may unwind through GLib; the desktop has its answer already.
        }
    }

    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* property,
        GError** error, gpointer self)
    {
        GVariant* value = static_cast<MprisMediaControls*>(self)->propertyValue(interface, property);
        if (!value)
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return value;
    }

    // Rate is writable by the interface's definition; this player keeps it
    // at 1. Volume goes to the handler: below 0 is 0, as the interface asks,
    // and above 1 is 1, since the player does not amplify.
    static gboolean onSetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
        GVariant* value, GError** error, gpointer self)
    {
        auto* controls = static_cast<MprisMediaControls*>(self);
        if (std::string_view(property) != "Volume" || !controls->m_setup.onVolume) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "%s cannot be changed", property);
            return FALSE;
        }
        const double asked = g_variant_get_double(value);
        if (std::isnan(asked)) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "Volume must be a number");
            return FALSE;
        }
        const double volume = std::clamp(asked, 0.0, 1.0);
        if (volume != controls->m_now.volume) {
            controls->m_now.volume = volume;
            const char* const changed[] = {"Volume"};
            controls->announceChanged(changed);
        }
        try {
            controls->m_setup.onVolume(volume);
        } catch (...) {
            // Nothing may unwind through GLib.
        }
        return TRUE;
    }

    const Setup m_setup;
    const std::string m_busAddress;
    GMainContext* const m_context;
    GMainLoop* const m_loop;
    std::thread m_thread;

    // The controls' thread only.
    GDBusConnection* m_connection = nullptr;
    GDBusNodeInfo* m_interfaces = nullptr;
    std::array<guint, 2> m_registrations{};
    NowPlaying m_now;

    // From show() to the controls' thread.
    std::mutex m_handOverMutex;
    NowPlaying m_handedOver;
    bool m_updateScheduled = false;
};

} // namespace

std::string trackObjectPath(std::string_view trackId)
{
    if (trackId.empty())
        return std::string(kNoTrackPath);
    std::string path(kTrackPathPrefix);
    for (unsigned char byte : trackId) {
        if (g_ascii_isalnum(byte))
            path += static_cast<char>(byte);
        else
            path += fmt::format("_{:02x}", byte);
    }
    return path;
}

ErrorOr<std::unique_ptr<MediaControls>> createMprisMediaControls(Setup setup, const std::string& busAddress)
{
    auto controls = std::make_unique<MprisMediaControls>(std::move(setup), busAddress);
    TRY(controls->start());
    return controls;
}

} // namespace sonavell::mediacontrols
