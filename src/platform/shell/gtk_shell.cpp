#include "platform/shell/gtk_shell.h"

#include "common/secrets.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace sonavell::platform {

namespace {

constexpr std::string_view kPageScheme = "app";
constexpr std::string_view kPageURL = "app://localhost/index.html";
// Every address of the embedded page starts with this; the bridge serves
// nothing else.
constexpr std::string_view kPageAddressPrefix = "app://localhost/";
constexpr std::string_view kIndexPath = "index.html";
// How long a worker waits for the main thread to answer a question about the
// window (screens). Generous: the main thread may be busy loading the page.
constexpr auto kMainThreadAnswerTimeout = std::chrono::seconds(20);
// Events reach the page at most this often, those of the meantime in one
// script. Every script the web view runs wakes the page's process and makes
// it look for something to draw, which costs more than the handlers
// themselves: while a track plays, the level and activity reports (twenty
// and more a second) would otherwise keep it busy. An event after a quiet
// spell goes at once.
constexpr auto kEventDeliveryPeriod = std::chrono::milliseconds(250);
// While the window is hidden the page shows nothing: its events wait longer,
// and all that waits is delivered as the window shows again.
constexpr auto kHiddenEventDeliveryPeriod = std::chrono::milliseconds(2000);

// A closure handed to the main loop: run once, then freed with its source.
gboolean runWorkOnce(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void dropWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Runs a closure on the GTK main thread once `delay` has passed (as soon as
// the loop is free for no delay). Safe from any thread.
void runOnMainAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    auto* heapWork = new std::function<void()>(std::move(work));
    if (delay.count() <= 0)
        g_idle_add_full(G_PRIORITY_DEFAULT, runWorkOnce, heapWork, dropWork);
    else
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), runWorkOnce, heapWork, dropWork);
}

// Runs a closure on the GTK main thread. Safe from any thread.
void postToMain(std::function<void()> work) { runOnMainAfter(std::chrono::milliseconds(0), std::move(work)); }

std::string describeCurrentException()
{
    try {
        throw;
    } catch (std::exception const& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

// State shared with worker threads, which may outlive the shell object when
// the process is quitting.
struct SharedState {
    ShellSetup setup;
    std::map<std::string_view, const PageAsset*> assets;
    std::thread::id mainThread;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Registered on the session bus when the setup names an application id.
    GtkApplication* application = nullptr;
    std::optional<ScreenSize> requestedSize;
    bool loopRunning = false;
    std::mutex logMutex;
    // Known to the top frame's bridge script and to nothing else (see shell.h).
    std::string bridgeKey;
    // Written by the main thread as the window is mapped, unmapped,
    // minimised and restored; read by any thread.
    std::atomic<PageVisibility> visibility{PageVisibility::Hidden};
    // Events waiting for their delivery, as one script in the order emitted;
    // any thread appends, the main thread delivers (see deliver()).
    std::mutex eventsMutex;
    std::string pendingEvents;
    bool deliveryScheduled = false;
    std::chrono::steady_clock::time_point lastDelivery;
};

class GtkShell final : public Shell {
public:
    explicit GtkShell(std::shared_ptr<SharedState> state)
        : m_state(std::move(state))
    {
    }

    ErrorOr<void> run() override;
    ErrorOr<std::vector<ScreenSize>> screens() override;
    void resizeWindow(int width, int height) override;
    void centreWindow() override;

    void emitEvent(std::string_view name, const nlohmann::json& value) override { deliver(std::string(name), value); }
    void emitEvent(std::string_view name) override { deliver(std::string(name), std::nullopt); }
    void logInfo(std::string_view line) override { log("INF", line); }
    void logError(std::string_view line) override { log("ERR", line); }
    ErrorOr<void> openURL(std::string_view url) override;
    void hideWindow() override;
    void showWindow() override;
    void quit() override;
    PageVisibility pageVisibility() const override { return m_state->visibility.load(); }

private:
    void buildWindow();
    void deliver(std::string name, std::optional<nlohmann::json> value);
    void log(std::string_view level, std::string_view line);
    bool onMainThread() const { return std::this_thread::get_id() == m_state->mainThread; }

    std::shared_ptr<SharedState> m_state;
};

std::vector<ScreenSize> listScreens()
{
    std::vector<ScreenSize> screens;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return screens;
    int count = gdk_display_get_n_monitors(display);
    for (int index = 0; index < count; ++index) {
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, index), &geometry);
        screens.push_back({geometry.width, geometry.height});
    }
    return screens;
}

void servePageFile(WebKitURISchemeRequest* request, gpointer data)
{
    auto* state = static_cast<SharedState*>(data);
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    if (path.empty())
        path = kIndexPath;
    auto found = state->assets.find(path);
    if (found == state->assets.end()) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file %.*s", static_cast<int>(path.size()), path.data());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto bytes = found->second->bytes;
    // The bytes are part of the program image: the stream borrows them.
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, std::string(contentTypeFor(path)).c_str());
    if (!state->setup.contentSecurityPolicy.empty()) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", state->setup.contentSecurityPolicy.c_str());
        // The response takes the headers.
        webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void answerCall(std::shared_ptr<SharedState> state, WebKitScriptMessageReply* reply, JSCContext* context, std::string message)
{
    std::thread([state = std::move(state), reply, context, message = std::move(message)] {
        ErrorOr<nlohmann::json> answer = fail("bridge call not run");
        auto call = parseBridgeCall(message, state->bridgeKey);
        if (!call) {
            answer = fail(call.error());
        } else {
            try {
                answer = state->setup.dispatch(call->method, call->arguments);
            } catch (...) {
                answer = failf("{} failed: {}", call->method, describeCurrentException());
            }
        }
        std::string text;
        bool succeeded = answer.has_value();
        if (succeeded)
            text = answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        else
            text = answer.error().message();
        postToMain([reply, context, succeeded, text = std::move(text)] {
            if (succeeded) {
                JSCValue* value = jsc_value_new_string(context, text.c_str());
                webkit_script_message_reply_return_value(reply, value);
                g_object_unref(value);
            } else {
                webkit_script_message_reply_return_error_message(reply, text.c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }).detach();
}

// Whether the view shows the embedded page (and not, say, a site a frame
// navigated the window to).
bool showsOwnPage(WebKitWebView* view)
{
    const gchar* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && std::string_view(uri).starts_with(kPageAddressPrefix);
}

// Main thread: hands the page every event emitted since the last delivery.
void deliverPendingEvents(SharedState& state)
{
    std::string script;
    {
        std::lock_guard lock(state.eventsMutex);
        script.swap(state.pendingEvents);
        state.deliveryScheduled = false;
        state.lastDelivery = std::chrono::steady_clock::now();
    }
    if (script.empty() || !showsOwnPage(state.view))
        return;
    webkit_web_view_evaluate_javascript(state.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
        nullptr, nullptr, nullptr, nullptr);
}

gboolean receiveCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* state = static_cast<std::shared_ptr<SharedState>*>(data);
    if (!showsOwnPage((*state)->view)) {
        webkit_script_message_reply_return_error_message(reply, std::string(kForeignCallerText).c_str());
        return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    webkit_script_message_reply_ref(reply);
    auto* context = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
    answerCall(*state, reply, context, std::move(message));
    return TRUE;
}

void startWindowDrag(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data)
{
    auto* state = static_cast<SharedState*>(data);
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
    bool fromOwnPage = text && secretsMatch(state->bridgeKey, text);
    g_free(text);
    if (!state->window || !fromOwnPage)
        return;
    GdkDisplay* display = gtk_widget_get_display(state->window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(state->window), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

WebKitWebView* handOverViewToAutomation(WebKitAutomationSession*, gpointer data)
{
    return static_cast<SharedState*>(data)->view;
}

void startAutomation(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto* state = static_cast<SharedState*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, state->setup.window.title.c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(handOverViewToAutomation), state);
}

void GtkShell::buildWindow()
{
    auto& state = *m_state;
    auto const& options = state.setup.window;

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), servePageFile, &state, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());
    bool automation = state.setup.automation == Automation::Allowed;
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(startAutomation), &state);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(bridgeScript(state.bridgeKey).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, std::string(kBridgeHandlerName).c_str(), nullptr);
    // The signal handler keeps a shared reference so replies outlive the shell object.
    auto* handlerState = new std::shared_ptr<SharedState>(m_state);
    g_signal_connect_data(content, "script-message-with-reply-received::sonavell", G_CALLBACK(receiveCall), handlerState,
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<SharedState>*>(data); }, GConnectFlags(0));

    webkit_user_content_manager_register_script_message_handler(content, std::string(kDragHandlerName).c_str());
    g_signal_connect(content, "script-message-received::sonavellDrag", G_CALLBACK(startWindowDrag), &state);

    state.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
        "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(context);

    if (options.drawing == PageDrawing::Painted) {
        WebKitSettings* settings = webkit_web_view_get_settings(state.view);
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    GdkRGBA background{options.background.red / 255.0, options.background.green / 255.0, options.background.blue / 255.0,
        options.background.alpha / 255.0};
    webkit_web_view_set_background_color(state.view, &background);

    state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(state.window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(state.window), options.width, options.height);
    if (options.minimumWidth > 0 && options.minimumHeight > 0) {
        GdkGeometry limits{};
        limits.min_width = options.minimumWidth;
        limits.min_height = options.minimumHeight;
        gtk_window_set_geometry_hints(GTK_WINDOW(state.window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(state.window), options.frame == Frame::System);
    gtk_window_set_resizable(GTK_WINDOW(state.window), options.resizing == Resizing::Allowed);
    gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));
    // Closing the window ends the application; nothing is kept alive hidden.
    g_signal_connect(state.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* shared = static_cast<SharedState*>(data);
        shared->window = nullptr;
        shared->view = nullptr;
        if (shared->loopRunning) {
            shared->loopRunning = false;
            gtk_main_quit();
        }
    }), &state);

    // The same rule as the web view's own for the page's visibilityState.
    auto noteVisibility = +[](GtkWidget* window, GdkEvent*, gpointer data) -> gboolean {
        auto* shared = static_cast<SharedState*>(data);
        GdkWindow* surface = gtk_widget_get_window(window);
        bool minimised = surface && (gdk_window_get_state(surface) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
        bool shown = gtk_widget_get_mapped(window) && !minimised;
        bool wasShown = shared->visibility.exchange(shown ? PageVisibility::Shown : PageVisibility::Hidden) == PageVisibility::Shown;
        // What came in while hidden is there as the window shows.
        if (shown && !wasShown)
            deliverPendingEvents(*shared);
        return FALSE;
    };
    for (auto const* signal : {"map-event", "unmap-event", "window-state-event"})
        g_signal_connect_after(state.window, signal, G_CALLBACK(noteVisibility), &state);

    // The page (window.close()) or an automation session closing the view closes the window.
    // The window shows the embedded page and nothing else: a link or frame
    // that tries to take the whole window elsewhere is refused before the
    // other site's document could see the bridge. Frames inside the page
    // (the terms page) load as before.
    g_signal_connect(state.view, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) -> gboolean {
            if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                return FALSE;
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
                return FALSE;
            const gchar* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            if (uri && std::string_view(uri).starts_with(kPageAddressPrefix))
                return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }),
        nullptr);

    g_signal_connect(state.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
        auto* shared = static_cast<SharedState*>(data);
        if (shared->window)
            gtk_widget_destroy(shared->window);
    }), &state);

    webkit_web_view_load_uri(state.view, std::string(kPageURL).c_str());
}

// Closes the window as its close button does, so a stop signal ends the
// application by the same way out.
gboolean closeOnStopSignal(gpointer data)
{
    auto* state = static_cast<SharedState*>(data);
    if (state->window)
        gtk_widget_destroy(state->window);
    else if (state->loopRunning) {
        state->loopRunning = false;
        gtk_main_quit();
    }
    return G_SOURCE_CONTINUE;
}

enum class Copy { Only, Primary, Secondary };

// Claims the application id on the session bus. The first copy on a desktop
// keeps it and brings its window to the front when another start asks; a
// later copy hands its start over to the first. Without a session bus every
// copy is on its own.
Copy claimApplicationId(SharedState& state)
{
    if (state.setup.applicationId.empty() || !g_application_id_is_valid(state.setup.applicationId.c_str()))
        return Copy::Only;
    state.application = gtk_application_new(state.setup.applicationId.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(state.application), nullptr, &error)) {
        fmt::print(stderr, "INF | running without a single-window check: {}\n", error ? error->message : "no session bus");
        g_clear_error(&error);
        return Copy::Only;
    }
    if (g_application_get_is_remote(G_APPLICATION(state.application))) {
        // Activates the first copy and waits until the request has left.
        g_application_run(G_APPLICATION(state.application), 0, nullptr);
        return Copy::Secondary;
    }
    g_signal_connect(state.application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
        auto* shared = static_cast<SharedState*>(data);
        if (shared->window)
            gtk_window_present_with_time(GTK_WINDOW(shared->window), GDK_CURRENT_TIME);
    }), &state);
    return Copy::Primary;
}

ErrorOr<void> GtkShell::run()
{
    if (!onMainThread())
        return fail("the shell must run on the thread that created it");
    if (claimApplicationId(*m_state) == Copy::Secondary) {
        fmt::print(stderr, "INF | {} already runs on this desktop: its window was brought to the front\n",
            m_state->setup.window.title);
        return {};
    }
    buildWindow();
    gtk_widget_show_all(m_state->window);
    // Before the start-up hook opens the audio output: GLib's handlers must
    // be the ones installed (a library that finds none installs its own).
    guint stopSources[] = {
        g_unix_signal_add(SIGTERM, closeOnStopSignal, m_state.get()),
        g_unix_signal_add(SIGINT, closeOnStopSignal, m_state.get()),
    };
    if (m_state->setup.onStartup) {
        std::thread([this] { m_state->setup.onStartup(*this); }).detach();
    }
    m_state->loopRunning = true;
    gtk_main();
    m_state->loopRunning = false;
    for (guint source : stopSources)
        g_source_remove(source);
    return {};
}

ErrorOr<std::vector<ScreenSize>> GtkShell::screens()
{
    if (onMainThread())
        return listScreens();
    auto answer = std::make_shared<std::promise<std::vector<ScreenSize>>>();
    auto future = answer->get_future();
    postToMain([answer] { answer->set_value(listScreens()); });
    if (future.wait_for(kMainThreadAnswerTimeout) != std::future_status::ready)
        return fail("the window loop did not answer");
    return future.get();
}

void GtkShell::resizeWindow(int width, int height)
{
    postToMain([state = m_state, width, height] {
        if (!state->window)
            return;
        state->requestedSize = ScreenSize{width, height};
        gtk_window_resize(GTK_WINDOW(state->window), width, height);
    });
}

void GtkShell::centreWindow()
{
    postToMain([state = m_state] {
        if (!state->window)
            return;
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = nullptr;
        if (GdkWindow* surface = gtk_widget_get_window(state->window))
            monitor = gdk_display_get_monitor_at_window(display, surface);
        if (!monitor && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (!monitor)
            return;
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        int width = 0;
        int height = 0;
        // A resize asked for a moment ago may not have been confirmed by the
        // X server yet; centre the size we asked for.
        if (state->requestedSize) {
            width = state->requestedSize->width;
            height = state->requestedSize->height;
        } else {
            gtk_window_get_size(GTK_WINDOW(state->window), &width, &height);
        }
        gtk_window_move(GTK_WINDOW(state->window), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    });
}

void GtkShell::deliver(std::string name, std::optional<nlohmann::json> value)
{
    // Each event is a statement of its own, so events joined in one script
    // run one after the other, in the order emitted.
    auto script = eventDeliveryScript(name, value ? &*value : nullptr);
    std::chrono::milliseconds wait{0};
    {
        std::lock_guard lock(m_state->eventsMutex);
        m_state->pendingEvents += script;
        if (m_state->deliveryScheduled)
            return;
        m_state->deliveryScheduled = true;
        auto period = m_state->visibility.load() == PageVisibility::Shown ? kEventDeliveryPeriod : kHiddenEventDeliveryPeriod;
        auto since = std::chrono::steady_clock::now() - m_state->lastDelivery;
        if (since < period)
            wait = std::chrono::ceil<std::chrono::milliseconds>(period - since);
    }
    runOnMainAfter(wait, [state = m_state] { deliverPendingEvents(*state); });
}

void GtkShell::log(std::string_view level, std::string_view line)
{
    std::lock_guard lock(m_state->logMutex);
    fmt::print(stderr, "{} | {}\n", level, line);
    std::fflush(stderr);
}

namespace {

// Hands the address to the desktop's default handler; no command line is built.
ErrorOr<void> launchDefaultFor(std::string const& address)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error))
        return {};
    auto message = fmt::format("error opening url: {}", error ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    return fail(message);
}

} // namespace

ErrorOr<void> GtkShell::openURL(std::string_view url)
{
    std::string address(url);
    auto opened = [&]() -> ErrorOr<void> {
        if (onMainThread())
            return launchDefaultFor(address);
        auto answer = std::make_shared<std::promise<ErrorOr<void>>>();
        auto future = answer->get_future();
        postToMain([answer, address] { answer->set_value(launchDefaultFor(address)); });
        if (future.wait_for(kMainThreadAnswerTimeout) != std::future_status::ready)
            return fail("error opening url: the window loop did not answer");
        return future.get();
    }();
    if (!opened)
        logError(opened.error().message());
    return opened;
}

void GtkShell::hideWindow()
{
    postToMain([state = m_state] {
        if (state->window)
            gtk_widget_hide(state->window);
    });
}

void GtkShell::showWindow()
{
    postToMain([state = m_state] {
        // Shown and brought to the front: the desktop's "raise" asks for both.
        if (state->window)
            gtk_window_present(GTK_WINDOW(state->window));
    });
}

void GtkShell::quit()
{
    postToMain([state = m_state] {
        if (state->loopRunning) {
            state->loopRunning = false;
            gtk_main_quit();
        }
    });
}

} // namespace

ErrorOr<std::unique_ptr<Shell>> createGtkShell(ShellSetup setup)
{
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot open the display");
    auto state = std::make_shared<SharedState>();
    state->setup = std::move(setup);
    state->mainThread = std::this_thread::get_id();
    state->bridgeKey = makeBridgeKey();
    for (auto const& asset : state->setup.page)
        state->assets.emplace(asset.path, &asset);
    if (!state->assets.contains(kIndexPath))
        return fail("the page has no index.html");
    return std::unique_ptr<Shell>(new GtkShell(std::move(state)));
}

} // namespace sonavell::platform
