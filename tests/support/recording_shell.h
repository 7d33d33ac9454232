#pragma once
// A ShellContext for tests: records events, log lines and opened addresses,
// and lets a test wait for an event without sleeping.

#include "platform/shell/shell_context.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sonavell::testing {

class RecordingShell final : public ShellContext {
public:
    struct Event {
        std::string name;
        std::optional<nlohmann::json> value;
    };

    void emitEvent(std::string_view name, const nlohmann::json& value) override { record({std::string(name), value}); }
    void emitEvent(std::string_view name) override { record({std::string(name), std::nullopt}); }
    void logInfo(std::string_view line) override { append(m_info, line); }
    void logError(std::string_view line) override { append(m_errors, line); }
    ErrorOr<void> openURL(std::string_view url) override
    {
        append(m_opened, url);
        std::lock_guard lock(m_mutex);
        if (m_openingFails)
            return fail("error opening url: no handler");
        return {};
    }
    // Every later openURL() fails, as when the desktop has no handler.
    void failOpening() { std::lock_guard lock(m_mutex); m_openingFails = true; }
    void hideWindow() override { count(m_hides); }
    void showWindow() override { count(m_shows); }
    void quit() override { count(m_quits); }
    PageVisibility pageVisibility() const override { return m_visibility.load(); }
    // As the window is minimised or restored.
    void setPageVisibility(PageVisibility visibility) { m_visibility.store(visibility); }

    std::vector<Event> events() const { std::lock_guard lock(m_mutex); return m_events; }
    std::vector<std::string> infoLines() const { std::lock_guard lock(m_mutex); return m_info; }
    std::vector<std::string> errorLines() const { std::lock_guard lock(m_mutex); return m_errors; }
    std::vector<std::string> openedURLs() const { std::lock_guard lock(m_mutex); return m_opened; }
    int hides() const { std::lock_guard lock(m_mutex); return m_hides; }
    int shows() const { std::lock_guard lock(m_mutex); return m_shows; }
    int quits() const { std::lock_guard lock(m_mutex); return m_quits; }

    // Waits until `count` events named `name` have arrived in total.
    bool waitForEvents(std::string_view name, std::size_t count,
        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            std::size_t seen = 0;
            for (auto const& event : m_events)
                seen += event.name == name;
            return seen >= count;
        });
    }

private:
    void record(Event event)
    {
        { std::lock_guard lock(m_mutex); m_events.push_back(std::move(event)); }
        m_changed.notify_all();
    }
    void append(std::vector<std::string>& lines, std::string_view line)
    {
        { std::lock_guard lock(m_mutex); lines.emplace_back(line); }
        m_changed.notify_all();
    }
    void count(int& counter)
    {
        { std::lock_guard lock(m_mutex); ++counter; }
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::vector<std::string> m_info, m_errors, m_opened;
    bool m_openingFails = false;
    int m_hides = 0, m_shows = 0, m_quits = 0;
    std::atomic<PageVisibility> m_visibility{PageVisibility::Shown};
};

} // namespace sonavell::testing
