// How level changes and track changes sound: where a level change starts on
// the musical grid, and how long a new track crossfades with the old one.
// Kept in the program's store across restarts and handed to the back end
// through SetPlaybackSettings, at start and on every change.
import { useEffect } from 'react';
import { call, isBridgeAvailable } from '../../bridge/bridge';
import type { LevelChanges } from '../../bridge/types';

export interface PlaybackSettings {
  levelChanges: LevelChanges;
  crossfadeSeconds: number;
}

export const kLevelChangeChoices: readonly { value: LevelChanges; text: string }[] = [
  { value: 'now', text: 'At once' },
  { value: 'beat', text: 'On the next beat' },
  { value: 'bar', text: 'On the next bar' },
  { value: 'cycle', text: 'At the end of the cycle' },
];
export const kMaxCrossfadeSeconds = 12;
export const kDefaultPlaybackSettings: PlaybackSettings = { levelChanges: 'now', crossfadeSeconds: 0 };

const kLevelChangesKey = 'levelChanges';
const kCrossfadeSecondsKey = 'crossfadeSeconds';

// Stored text back to settings; anything unknown or out of range is the default.
export function parsePlaybackSettings(levelChanges: string, crossfadeSeconds: string): PlaybackSettings {
  const choice = kLevelChangeChoices.find((entry) => entry.value === levelChanges);
  const seconds = Number(crossfadeSeconds);
  return {
    levelChanges: choice ? choice.value : kDefaultPlaybackSettings.levelChanges,
    crossfadeSeconds:
      crossfadeSeconds !== '' && Number.isInteger(seconds) && seconds >= 0 && seconds <= kMaxCrossfadeSeconds
        ? seconds
        : kDefaultPlaybackSettings.crossfadeSeconds,
  };
}

export async function loadPlaybackSettings(): Promise<PlaybackSettings> {
  const [levelChanges, crossfadeSeconds] = await Promise.all([
    call('LoadFromStore', kLevelChangesKey).catch(() => ''),
    call('LoadFromStore', kCrossfadeSecondsKey).catch(() => ''),
  ]);
  return parsePlaybackSettings(levelChanges, crossfadeSeconds);
}

export async function applyPlaybackSettings(settings: PlaybackSettings): Promise<void> {
  await call('SetPlaybackSettings', settings.levelChanges, settings.crossfadeSeconds);
}

export async function savePlaybackSettings(settings: PlaybackSettings): Promise<void> {
  await Promise.all([
    call('SaveToStore', kLevelChangesKey, settings.levelChanges),
    call('SaveToStore', kCrossfadeSecondsKey, String(settings.crossfadeSeconds)),
    applyPlaybackSettings(settings),
  ]);
}

// Hands the stored settings to the back end once the main screen is up.
export function useRestoredPlaybackSettings() {
  useEffect(() => {
    if (!isBridgeAvailable()) return;
    loadPlaybackSettings()
      .then(applyPlaybackSettings)
      .catch((reason) => console.error('could not restore the playback settings', reason));
  }, []);
}
