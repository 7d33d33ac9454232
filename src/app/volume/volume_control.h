#pragma once
// The listener's volume: one level and a mute switch for everything the
// program plays, kept in the store across restarts. The page's slider and
// mute button set it with SetVolume, the desktop's sound menu through the
// media controls; the audio output applies it to the whole mix, and each
// side hears of the other's changes (the desktop as its Volume, the page as
// "volumeChanged").
//
// Muting keeps the level, so unmuting brings back what the listener had.
// The desktop knows no mute: it reads a muted player as volume 0, and a
// volume it sets unmutes.
//
// Thread contract: restore() once, on the start-up task, before anything
// plays. The rest from any thread: bound-call workers, and the media
// controls' own thread for setFromDesktop. Changes are taken one at a time,
// so the output, the desktop and the store always end on the newest.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sonavell::app {

inline constexpr std::string_view kVolumeChangedEvent = "volumeChanged";
inline constexpr std::string_view kVolumeKey = "volume";
inline constexpr std::string_view kVolumeMutedKey = "volumeMuted";
inline constexpr double kDefaultVolume = 1.0;

struct VolumeSetting {
    double volume = kDefaultVolume;  // 0 to 1, as the slider shows it
    bool muted = false;
    bool operator==(const VolumeSetting&) const = default;
};
// {"volume": 0.5, "muted": false}: GetVolume's answer and the event's payload.
void to_json(nlohmann::json& json, const VolumeSetting& setting);

// What the desktop shows: the level, or 0 while muted.
double audibleVolume(const VolumeSetting& setting);

// The output's linear gain for a setting. Loudness follows roughly the cube
// root of amplitude, so the cube makes equal steps of the slider sound like
// equal steps; half way is about 18 dB down, not a barely quieter 6.
float outputGainFor(const VolumeSetting& setting);

// A stored pair of texts back to a setting; anything unreadable or out of
// range is the default.
VolumeSetting parseVolumeSetting(std::string_view volume, std::string_view muted);

class VolumeControl {
public:
    struct Hooks {
        std::function<std::string(std::string_view key)> load;
        std::function<void(std::string_view key, const std::string& value)> save;
        std::function<void(float gain)> applyGain;
        std::function<void(double volume)> showOnDesktop;
        std::function<void(const VolumeSetting& setting)> tellPage;
    };

    explicit VolumeControl(Hooks hooks);

    // Reads the stored setting and hands it to the output and the desktop.
    void restore();

    // Bound methods. SetVolume takes a level outside 0 to 1 as the nearer end.
    VolumeSetting GetVolume() const;
    void SetVolume(double volume, bool muted);

    // The desktop's sound menu set the level (already within 0 to 1).
    void setFromDesktop(double volume);

private:
    enum class Origin { Store, Page, Desktop };
    void takeLocked(VolumeSetting next, Origin origin);

    const Hooks m_hooks;
    mutable std::mutex m_mutex;
    VolumeSetting m_setting;
};

} // namespace sonavell::app
