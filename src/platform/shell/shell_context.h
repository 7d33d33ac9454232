#pragma once
// What the application needs of the desktop shell: the page's events, the
// log, opening addresses and the window. The shell implements it; tests use a
// recording implementation. Lower modules never see it: they get only a log
// sink or a callback of their own. Every method may be called from any
// thread: the implementation hands work to the UI thread.

#include "common/error.h"
#include "common/log_sink.h"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sonavell {

// Whether the page can be seen: a minimised or unmapped window is Hidden.
enum class PageVisibility { Shown, Hidden };

class ShellContext : public LogSink {
public:
    // Sends the named event to the page with one JSON value.
    virtual void emitEvent(std::string_view name, const nlohmann::json& value) = 0;
    // Sends the named event to the page with no value ("panic:occurred").
    virtual void emitEvent(std::string_view name) = 0;

    // Opens an address (https://…, file://…) with the system's default
    // handler; fails with the desktop's reason when it could not.
    virtual ErrorOr<void> openURL(std::string_view url) = 0;

    virtual void hideWindow() = 0;
    virtual void showWindow() = 0;
    virtual void quit() = 0;

    // What the window shows now, for senders of frequent events that only
    // redraw the page: they may skip them while nothing can be seen. Cheap.
    virtual PageVisibility pageVisibility() const { return PageVisibility::Shown; }
};

} // namespace sonavell
