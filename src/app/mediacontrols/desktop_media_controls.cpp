#include "app/mediacontrols/desktop_media_controls.h"

#include <fmt/format.h>

namespace sonavell::app {

using mediacontrols::Command;

void from_json(const nlohmann::json& json, NowPlayingRecord& record)
{
    record.trackId = json.value("trackId", std::string());
    record.name = json.value("name", std::string());
    record.author = json.value("author", std::string());
    record.coverURL = json.value("coverURL", std::string());
    record.isPlaying = json.value("isPlaying", false);
    record.canPlay = json.value("canPlay", false);
}

std::optional<std::string_view> pageEventFor(Command command)
{
    switch (command) {
    case Command::Play: return "media:play";
    case Command::Pause: return "media:stop";
    case Command::PlayPause: return "media:playPause";
    case Command::Stop: return "media:stop";
    case Command::Next: return "media:next";
    case Command::Previous: return "media:previous";
    case Command::Raise:
    case Command::Quit: return std::nullopt;
    }
    return std::nullopt;
}

DesktopMediaControls::DesktopMediaControls(Callbacks callbacks, Factory create)
    : m_callbacks(std::move(callbacks))
    , m_create(std::move(create))
{
}

void DesktopMediaControls::start()
{
    auto made = m_create({
        .identity = std::string(kMediaControlsIdentity),
        .name = std::string(kMediaControlsName),
        .onCommand = [this](Command command) { onCommand(command); },
        .onVolume = m_callbacks.setVolume,
    });
    if (!made) {
        if (m_callbacks.logInfo)
            m_callbacks.logInfo(fmt::format("desktop media controls unavailable: {}", made.error().message()));
        return;
    }
    std::lock_guard lock(m_mutex);
    m_controls = std::move(*made);
    m_controls->show(m_shown);
}

void DesktopMediaControls::SetNowPlaying(NowPlayingRecord record)
{
    mediacontrols::NowPlaying now{
        .trackId = std::move(record.trackId),
        .title = std::move(record.name),
        .artist = std::move(record.author),
        .coverURL = std::move(record.coverURL),
        .state = record.isPlaying ? mediacontrols::PlaybackState::Playing : mediacontrols::PlaybackState::Stopped,
        .canPlay = record.canPlay,
        .canGoNext = record.canPlay,
        .canGoPrevious = record.canPlay,
    };
    std::lock_guard lock(m_mutex);
    now.volume = m_shown.volume;
    m_shown = std::move(now);
    if (m_controls)
        m_controls->show(m_shown);
}

void DesktopMediaControls::showVolume(double volume)
{
    std::lock_guard lock(m_mutex);
    m_shown.volume = volume;
    if (m_controls)
        m_controls->show(m_shown);
}

void DesktopMediaControls::onCommand(Command command)
{
    if (auto event = pageEventFor(command)) {
        if (m_callbacks.emitEvent)
            m_callbacks.emitEvent(*event);
        return;
    }
    if (command == Command::Raise && m_callbacks.raiseWindow)
        m_callbacks.raiseWindow();
    else if (command == Command::Quit && m_callbacks.quit)
        m_callbacks.quit();
}

} // namespace sonavell::app
