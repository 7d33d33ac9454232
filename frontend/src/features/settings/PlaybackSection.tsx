import { useEffect, useRef, useState } from 'react';
import * as Slider from '@radix-ui/react-slider';
import type { LevelChanges } from '../../bridge/types';
import {
  kDefaultPlaybackSettings,
  kLevelChangeChoices,
  kMaxCrossfadeSeconds,
  loadPlaybackSettings,
  savePlaybackSettings,
  type PlaybackSettings,
} from '../player/playbackSettings';

// "Playback" in Input Sensitivity: when level changes start, and the
// crossfade between tracks. Shows the stored values and stores each change.
export function PlaybackSection() {
  const [settings, setSettings] = useState<PlaybackSettings>(kDefaultPlaybackSettings);
  const [crossfadeShown, setCrossfadeShown] = useState(kDefaultPlaybackSettings.crossfadeSeconds);
  // A choice made before the stored values arrive wins over them.
  const touched = useRef(false);

  useEffect(() => {
    let current = true;
    loadPlaybackSettings()
      .then((stored) => {
        if (!current || touched.current) return;
        setSettings(stored);
        setCrossfadeShown(stored.crossfadeSeconds);
      })
      .catch((reason) => console.error('could not read the playback settings', reason));
    return () => {
      current = false;
    };
  }, []);

  const change = (next: PlaybackSettings) => {
    touched.current = true;
    setSettings(next);
    setCrossfadeShown(next.crossfadeSeconds);
    savePlaybackSettings(next).catch((reason) => console.error('could not save the playback settings', reason));
  };

  return (
    <>
      <h3 className="settings-tab__section">Playback</h3>
      <label className="fine-tune">
        <span className="fine-tune__label">Level changes</span>
        <select
          className="planet-select"
          value={settings.levelChanges}
          onChange={(event) => change({ ...settings, levelChanges: event.target.value as LevelChanges })}
        >
          {kLevelChangeChoices.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.text}
            </option>
          ))}
        </select>
      </label>
      <div className="fine-tune">
        <span className="fine-tune__label">Crossfade between tracks</span>
        <Slider.Root
          className="fine-tune__slider"
          value={[crossfadeShown]}
          min={0}
          max={kMaxCrossfadeSeconds}
          step={1}
          onValueChange={([next]) => setCrossfadeShown(next)}
          onValueCommit={([next]) => change({ ...settings, crossfadeSeconds: next })}
        >
          <Slider.Track className="fine-tune__track">
            <Slider.Range className="fine-tune__range" />
          </Slider.Track>
          <Slider.Thumb className="fine-tune__thumb" aria-label="Crossfade between tracks" />
        </Slider.Root>
        <span className="fine-tune__value">{crossfadeShown} s</span>
      </div>
    </>
  );
}
