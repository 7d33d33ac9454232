#include "app/volume/volume_control.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace sonavell::app {

namespace {

constexpr std::string_view kTrue = "true";
constexpr std::string_view kFalse = "false";

double withinRange(double volume)
{
    return std::isnan(volume) ? kDefaultVolume : std::clamp(volume, 0.0, 1.0);
}

} // namespace

void to_json(nlohmann::json& json, const VolumeSetting& setting)
{
    json = nlohmann::json{{"volume", setting.volume}, {"muted", setting.muted}};
}

double audibleVolume(const VolumeSetting& setting)
{
    return setting.muted ? 0.0 : setting.volume;
}

float outputGainFor(const VolumeSetting& setting)
{
    const double volume = audibleVolume(setting);
    return static_cast<float>(volume * volume * volume);
}

VolumeSetting parseVolumeSetting(std::string_view volume, std::string_view muted)
{
    VolumeSetting setting;
    double value = 0;
    auto [end, error] = std::from_chars(volume.data(), volume.data() + volume.size(), value);
    if (error == std::errc() && end == volume.data() + volume.size() && value >= 0.0 && value <= 1.0)
        setting.volume = value;
    setting.muted = muted == kTrue;
    return setting;
}

VolumeControl::VolumeControl(Hooks hooks)
    : m_hooks(std::move(hooks))
{
}

void VolumeControl::restore()
{
    const auto volume = m_hooks.load ? m_hooks.load(kVolumeKey) : std::string();
    const auto muted = m_hooks.load ? m_hooks.load(kVolumeMutedKey) : std::string();
    std::lock_guard lock(m_mutex);
    takeLocked(parseVolumeSetting(volume, muted), Origin::Store);
}

VolumeSetting VolumeControl::GetVolume() const
{
    std::lock_guard lock(m_mutex);
    return m_setting;
}

void VolumeControl::SetVolume(double volume, bool muted)
{
    std::lock_guard lock(m_mutex);
    takeLocked({.volume = withinRange(volume), .muted = muted}, Origin::Page);
}

void VolumeControl::setFromDesktop(double volume)
{
    std::lock_guard lock(m_mutex);
    takeLocked({.volume = withinRange(volume), .muted = false}, Origin::Desktop);
}

void VolumeControl::takeLocked(VolumeSetting next, Origin origin)
{
    const VolumeSetting previous = std::exchange(m_setting, next);
    if (m_hooks.applyGain)
        m_hooks.applyGain(outputGainFor(next));
    if (m_hooks.showOnDesktop)
        m_hooks.showOnDesktop(audibleVolume(next));
    if (origin == Origin::Store || next == previous)
        return;
    if (m_hooks.save) {
        if (next.volume != previous.volume)
            m_hooks.save(kVolumeKey, fmt::format("{}", next.volume));
        if (next.muted != previous.muted)
            m_hooks.save(kVolumeMutedKey, std::string(next.muted ? kTrue : kFalse));
    }
    // The page moved its own slider; only a change from elsewhere moves it.
    if (origin == Origin::Desktop && m_hooks.tellPage)
        m_hooks.tellPage(next);
}

} // namespace sonavell::app
