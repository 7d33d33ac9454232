#pragma once
// What back-end modules need of the desktop shell. The shell (src/platform)
// implements it; tests use a recording implementation. Every method may be
// called from any thread: the implementation hands work to the UI thread.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sonavell {

class ShellContext {
public:
    virtual ~ShellContext() = default;

    // Sends the named event to the page with one JSON value.
    virtual void emitEvent(std::string_view name, const nlohmann::json& value) = 0;
    // Sends the named event to the page with no value ("panic:occurred").
    virtual void emitEvent(std::string_view name) = 0;

    // Info- and error-level lines of the shell's log.
    virtual void logInfo(std::string_view line) = 0;
    virtual void logError(std::string_view line) = 0;

    // Opens an address (https://…, file://…) with the system's default handler.
    virtual void openURL(std::string_view url) = 0;

    virtual void hideWindow() = 0;
    virtual void showWindow() = 0;
    virtual void quit() = 0;
};

} // namespace sonavell
