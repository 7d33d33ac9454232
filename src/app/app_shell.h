#pragma once
// The App's view of the shell: forwards to the context handed to startup and,
// before that (a bound call racing the start-up hook), writes log lines to
// standard error and drops events and window requests.

#include "platform/shell/shell_context.h"

#include <atomic>

namespace sonavell::app {

class AppShell final : public ShellContext {
public:
    // Start-up hook only; the context must outlive the App.
    void attach(ShellContext& context) { m_context.store(&context); }
    ShellContext* attached() const { return m_context.load(); }

    void emitEvent(std::string_view name, const nlohmann::json& value) override;
    void emitEvent(std::string_view name) override;
    void logInfo(std::string_view line) override;
    void logError(std::string_view line) override;
    ErrorOr<void> openURL(std::string_view url) override;
    void hideWindow() override;
    void showWindow() override;
    void quit() override;
    PageVisibility pageVisibility() const override;

private:
    std::atomic<ShellContext*> m_context{nullptr};
};

} // namespace sonavell::app
