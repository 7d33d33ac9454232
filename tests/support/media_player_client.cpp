#include "support/media_player_client.h"

#include <deque>
#include <utility>

#include <gio/gio.h>

namespace sonavell::testing {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr int kCallTimeoutMs = 10000;

std::string takeError(GError* error)
{
    std::string message = error ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return message;
}

void flatten(const std::string& name, GVariant* value, PropertyTexts& out)
{
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        flatten(name, inner, out);
        g_variant_unref(inner);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        out[name] = g_variant_get_string(value, nullptr);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        out[name] = g_variant_get_boolean(value) ? "true" : "false";
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        const gchar** strings = g_variant_get_strv(value, &count);
        std::string joined;
        for (gsize index = 0; index < count; ++index)
            joined += (index ? ", " : "") + std::string(strings[index]);
        g_free(strings);
        out[name] = joined;
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARDICT)) {
        GVariantIter iter;
        g_variant_iter_init(&iter, value);
        const gchar* key = nullptr;
        GVariant* entry = nullptr;
        while (g_variant_iter_next(&iter, "{&sv}", &key, &entry)) {
            flatten(name + "/" + key, entry, out);
            g_variant_unref(entry);
        }
        out[name] = "";
    } else {
        gchar* printed = g_variant_print(value, FALSE);
        out[name] = printed;
        g_free(printed);
    }
}

PropertyTexts flattenAll(GVariant* dictionary)
{
    PropertyTexts texts;
    GVariantIter iter;
    g_variant_iter_init(&iter, dictionary);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        flatten(key, value, texts);
        g_variant_unref(value);
    }
    return texts;
}

} // namespace

struct MediaPlayerClient::State {
    GMainContext* context = nullptr;
    GDBusConnection* connection = nullptr;
    guint subscription = 0;
    std::string busName;
    std::deque<PropertyTexts> changes;

    ~State()
    {
        if (connection) {
            if (subscription)
                g_dbus_connection_signal_unsubscribe(connection, subscription);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        // Let the unsubscription's clean-up run before the context goes.
        if (context) {
            while (g_main_context_iteration(context, FALSE)) { }
            g_main_context_unref(context);
        }
    }

    static void onPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
        GVariant* parameters, gpointer self)
    {
        GVariant* changed = g_variant_get_child_value(parameters, 1);
        static_cast<State*>(self)->changes.push_back(flattenAll(changed));
        g_variant_unref(changed);
    }
};

MediaPlayerClient::MediaPlayerClient(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

MediaPlayerClient::~MediaPlayerClient() = default;

ErrorOr<std::unique_ptr<MediaPlayerClient>> MediaPlayerClient::connect(const std::string& busAddress, std::string busName)
{
    auto state = std::make_unique<State>();
    state->busName = std::move(busName);
    state->context = g_main_context_new();
    g_main_context_push_thread_default(state->context);
    GError* error = nullptr;
    state->connection = g_dbus_connection_new_for_address_sync(busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (state->connection) {
        state->subscription = g_dbus_connection_signal_subscribe(state->connection, nullptr, "org.freedesktop.DBus.Properties",
            "PropertiesChanged", kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &State::onPropertiesChanged, state.get(), nullptr);
    }
    g_main_context_pop_thread_default(state->context);
    if (!state->connection)
        return failf("cannot connect to the bus {}: {}", busAddress, takeError(error));
    return std::unique_ptr<MediaPlayerClient>(new MediaPlayerClient(std::move(state)));
}

ErrorOr<void> MediaPlayerClient::call(std::string_view interface, std::string_view method)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(m_state->connection, m_state->busName.c_str(), kObjectPath,
        std::string(interface).c_str(), std::string(method).c_str(), nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
        nullptr, &error);
    if (!reply)
        return failf("{}.{}: {}", interface, method, takeError(error));
    g_variant_unref(reply);
    return {};
}

ErrorOr<void> MediaPlayerClient::setPlayerProperty(std::string_view property, double value)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(m_state->connection, m_state->busName.c_str(), kObjectPath,
        "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", std::string(kMediaPlayerPlayerInterface).c_str(), std::string(property).c_str(), g_variant_new_double(value)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply)
        return failf("Set {}: {}", property, takeError(error));
    g_variant_unref(reply);
    return {};
}

ErrorOr<PropertyTexts> MediaPlayerClient::properties(std::string_view interface)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(m_state->connection, m_state->busName.c_str(), kObjectPath,
        "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", std::string(interface).c_str()),
        G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply)
        return failf("GetAll {}: {}", interface, takeError(error));
    GVariant* all = g_variant_get_child_value(reply, 0);
    auto texts = flattenAll(all);
    g_variant_unref(all);
    g_variant_unref(reply);
    return texts;
}

bool MediaPlayerClient::present()
{
    GVariant* reply = g_dbus_connection_call_sync(m_state->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", m_state->busName.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

ErrorOr<PropertyTexts> MediaPlayerClient::nextChange(std::chrono::milliseconds timeout)
{
    bool timedOut = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(timer, [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &timedOut, nullptr);
    g_source_attach(timer, m_state->context);
    while (m_state->changes.empty() && !timedOut)
        g_main_context_iteration(m_state->context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    if (m_state->changes.empty())
        return failf("no PropertiesChanged within {} ms", timeout.count());
    auto change = std::move(m_state->changes.front());
    m_state->changes.pop_front();
    return change;
}

} // namespace sonavell::testing
