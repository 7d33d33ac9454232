// The listener's volume and mute. The back end keeps them across restarts,
// applies them to the whole mix and shares them with the desktop's sound
// menu; the page shows them, changes them from the panel and the keyboard,
// and follows the changes the desktop makes ("volumeChanged").
import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { useEffect } from 'react';
import { useStore } from 'react-redux';
import type { AppStore, AppThunk } from '../../app/store';
import { call, isBridgeAvailable, on } from '../../bridge/bridge';
import type { VolumeSetting } from '../../bridge/bridge';

export const kVolumeStep = 0.05;
// Unmuting a volume of 0 would still be silent; it comes back this loud.
export const kUnmuteVolume = 0.5;

const kInitialVolume: VolumeSetting = { volume: 1, muted: false };

export const volumeSlice = createSlice({
  name: 'volume',
  initialState: kInitialVolume,
  reducers: {
    volumeSet: (_state, action: PayloadAction<VolumeSetting>) => action.payload,
  },
});
export const { volumeSet } = volumeSlice.actions;

// Hundredths, so steps of the keyboard land on the slider's marks.
function level(volume: number): number {
  return Math.min(1, Math.max(0, Math.round(volume * 100) / 100));
}

// Moving the slider unmutes: the listener wants to hear the new level.
export function atLevel(volume: number): VolumeSetting {
  return { volume: level(volume), muted: false };
}

// Up unmutes from the level kept; down leaves a mute as it is.
export function stepped(setting: VolumeSetting, direction: 'up' | 'down'): VolumeSetting {
  if (direction === 'up') return atLevel(setting.volume + kVolumeStep);
  return { volume: level(setting.volume - kVolumeStep), muted: setting.muted };
}

export function toggledMute(setting: VolumeSetting): VolumeSetting {
  if (!setting.muted) return { volume: setting.volume, muted: true };
  return { volume: setting.volume === 0 ? kUnmuteVolume : setting.volume, muted: false };
}

// Hands settings to the back end one call at a time, skipping to the newest:
// a dragged slider sends many, and two calls in flight could be answered in
// either order, leaving the back end on an older level than the slider.
export function createVolumeSender(send: (setting: VolumeSetting) => Promise<unknown>) {
  let pending: VolumeSetting | null = null;
  let sending = false;
  return (setting: VolumeSetting) => {
    pending = setting;
    if (sending) return;
    sending = true;
    void (async () => {
      while (pending) {
        const next = pending;
        pending = null;
        try {
          await send(next);
        } catch (reason) {
          console.error('could not set the volume', reason);
        }
      }
      sending = false;
    })();
  };
}

const sendToBackEnd = createVolumeSender((setting) =>
  isBridgeAvailable() ? call('SetVolume', setting.volume, setting.muted) : Promise.resolve(),
);

function applyVolume(next: VolumeSetting): AppThunk {
  return (dispatch, getState) => {
    const now = getState().volume;
    if (now.volume === next.volume && now.muted === next.muted) return;
    dispatch(volumeSet(next));
    sendToBackEnd(next);
  };
}

export const changeVolume = (volume: number): AppThunk => (dispatch) => dispatch(applyVolume(atLevel(volume)));
export const stepVolume =
  (direction: 'up' | 'down'): AppThunk =>
  (dispatch, getState) =>
    dispatch(applyVolume(stepped(getState().volume, direction)));
export const toggleMute = (): AppThunk => (dispatch, getState) => dispatch(applyVolume(toggledMute(getState().volume)));

function isVolumeSetting(value: unknown): value is VolumeSetting {
  if (typeof value !== 'object' || value === null) return false;
  const { volume, muted } = value as Partial<VolumeSetting>;
  return typeof volume === 'number' && Number.isFinite(volume) && typeof muted === 'boolean';
}

// Reads the stored setting once and follows the desktop's changes.
export function useVolumeSync() {
  const store = useStore() as AppStore;
  useEffect(() => {
    if (!isBridgeAvailable()) return;
    let current = true;
    const before = store.getState().volume;
    call('GetVolume')
      .then((setting) => {
        // A change made while the answer travelled is newer than it.
        if (current && isVolumeSetting(setting) && store.getState().volume === before)
          store.dispatch(volumeSet(setting));
      })
      .catch((reason) => console.error('could not read the volume', reason));
    const unsubscribe = on('volumeChanged', (setting) => {
      if (isVolumeSetting(setting)) store.dispatch(volumeSet({ volume: setting.volume, muted: setting.muted }));
    });
    return () => {
      current = false;
      unsubscribe();
    };
  }, [store]);
}
