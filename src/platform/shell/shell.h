#pragma once
// The desktop shell: one native window hosting the page in the system web view,
// the page's embedded files served from the "app" scheme, and the bridge that
// lets the page call bound methods and receive named events.
//
// Thread contract: create() and run() on the main thread only (run() keeps it
// until the application quits). Every ShellContext method, screens(),
// resizeWindow() and centreWindow() may be called from any thread; the shell
// hands the work to the main thread.

#include "common/error.h"
#include "platform/shell/shell_context.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sonavell::platform {

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

enum class Frame { System, None };
enum class Resizing { Fixed, Allowed };
enum class Automation { Off, Allowed };

// How the web view draws the page. Composited: in layers, the whole window
// composited through OpenGL on every change; without a graphics card (a
// software OpenGL driver, as under Xvfb) that costs the processor some 100 ms
// for each change however small. Painted: only the changed areas are painted,
// on the processor; for a page of a few panels whose changing parts are small
// (a gauge, a plot, a countdown) that is the cheaper of the two everywhere.
enum class PageDrawing { Composited, Painted };

struct WindowOptions {
    std::string title;
    int width = 0;
    int height = 0;
    Frame frame = Frame::System;
    Resizing resizing = Resizing::Allowed;
    Rgba background;
    // The smallest size the window may be made; 0 leaves it to the toolkit.
    int minimumWidth = 0;
    int minimumHeight = 0;
    PageDrawing drawing = PageDrawing::Composited;
};

// One file of the page, its path relative to the page root ("index.html",
// "assets/index-1a2b.js"). The bytes live for the whole process.
struct PageAsset {
    std::string_view path;
    std::span<const std::byte> bytes;
};

struct ScreenSize {
    int width = 0;  // logical pixels, the units of resizeWindow()
    int height = 0;
};

class Shell;

// Runs one bound method: the page's argument list in, the JSON answer or the
// error text out. Called on a worker thread per call, so calls overlap.
using MethodDispatcher = std::function<ErrorOr<nlohmann::json>(std::string_view method, const nlohmann::json& arguments)>;

struct ShellSetup {
    WindowOptions window;
    std::span<const PageAsset> page;
    MethodDispatcher dispatch;
    // Called once, on a thread of its own, after the window exists.
    std::function<void(Shell&)> onStartup;
    Automation automation = Automation::Off;
    // Sent with every page file as its Content-Security-Policy header; empty
    // sends none. The page's own rules for what it may load and call.
    std::string contentSecurityPolicy;
    // One copy per desktop: with a session bus, a second run() under the same
    // id ("io.sonavell.Desktop") brings the first copy's window to the front
    // and returns at once. Empty: every run() opens its own window.
    std::string applicationId;
};

class Shell : public ShellContext {
public:
    // The platform's shell. Fails when no display can be opened.
    static ErrorOr<std::unique_ptr<Shell>> create(ShellSetup setup);

    // Shows the window and runs the window loop until quit(), the window
    // closes or the process gets SIGINT or SIGTERM (which close the window).
    // Main thread only.
    virtual ErrorOr<void> run() = 0;

    // The screens in the platform's order, sizes in logical pixels.
    virtual ErrorOr<std::vector<ScreenSize>> screens() = 0;
    virtual void resizeWindow(int width, int height) = 0;
    virtual void centreWindow() = 0;
};

// The page-side surface, installed before any page script runs:
// window.sonavell.call(name, ...args) -> Promise, window.sonavell.on(name, handler) -> unsubscribe.
// Platform implementations deliver calls to the message handler kBridgeHandlerName
// and deliver events by evaluating eventDeliveryScript() in the top frame (the
// scripts of several events may be joined and run as one, in their order).
//
// The web view offers the message handlers to every frame, and tells the
// handler nothing of the frame a message came from. So the surface is
// installed in the top frame only, holding a key made afresh for each run,
// and every message carries it: a framed page (the terms page) can post to
// the handlers but cannot know the key, and is refused.
inline constexpr std::string_view kBridgeHandlerName = "sonavell";
// A primary-button press on an element whose computed style has
// `--sonavell-drag: drag` (inherited, so it covers the element's children)
// posts the key to this handler, and the window starts moving with the
// pointer. The frameless window's top bar uses it.
inline constexpr std::string_view kDragHandlerName = "sonavellDrag";
inline constexpr std::string_view kDragStyleProperty = "--sonavell-drag";
// What a caller without the key is answered.
inline constexpr std::string_view kForeignCallerText = "only the application's page may call the application";
inline constexpr std::size_t kBridgeKeyBytes = 32;
// A fresh random key, as hex text.
std::string makeBridgeKey();
std::string bridgeScript(std::string_view key);
std::string eventDeliveryScript(std::string_view name, const nlohmann::json* value);

// One call as the page posts it: {"key": key, "method": name, "args": [...]}.
// A message without the run's key is refused with kForeignCallerText.
struct BridgeCall {
    std::string method;
    nlohmann::json arguments;
};
ErrorOr<BridgeCall> parseBridgeCall(std::string_view message, std::string_view key);

// Content type for a page file, from its extension.
std::string_view contentTypeFor(std::string_view path);

} // namespace sonavell::platform
