import { createSelector } from '@reduxjs/toolkit';
import { useEffect } from 'react';
import { useStore } from 'react-redux';
import { useAppSelector } from '../../app/hooks';
import type { AppStore, RootState } from '../../app/store';
import { call, isBridgeAvailable, on } from '../../bridge/bridge';
import { setCurrentLevel, setCurrentTrack, setIsPlaying, setMaxLevel } from './playerSlice';

// Keeps currentLevel and maxLevel with the back end's level reports.
export function useLevelUpdates() {
  const store = useStore() as AppStore;
  useEffect(() => {
    if (!isBridgeAvailable()) {
      console.warn('no desktop shell: the level gauge shows its initial values');
      return;
    }
    return on('levelUpdate', (value) => {
      if (typeof value !== 'object' || value === null) return;
      const { currentLevel, maxLevel } = value;
      // Ten reports a second mostly repeat the last one; one that arrives
      // after a stop would show a level while nothing plays.
      const player = store.getState().player;
      if (!player.isPlaying) return;
      if (typeof currentLevel === 'number' && currentLevel !== player.currentLevel)
        store.dispatch(setCurrentLevel(currentLevel));
      if (typeof maxLevel === 'number' && maxLevel !== player.maxLevel) store.dispatch(setMaxLevel(maxLevel));
    });
  }, [store]);
}

// After the list's tracks change, takes the back end's word on what is
// playing. Before anything has played the panel stays idle: showing the
// list's first row there would pass it off as playing.
export async function syncPlaybackStatus(store: AppStore): Promise<void> {
  const status = await call('GetStatus');
  const { filteredPlaylist, currentTrack } = store.getState().player;
  if (!status.currentTrackId) return;
  store.dispatch(setIsPlaying(status.isPlaying));
  const entry = filteredPlaylist.find((track) => track.trackId === status.currentTrackId);
  if (entry && currentTrack.trackId !== entry.trackId) store.dispatch(setCurrentTrack(entry));
}

const selectListTrackIds = createSelector(
  [(state: RootState) => state.player.filteredPlaylist],
  (list) => list.map((track) => track.trackId).join('\n'),
);

export function useStatusSync() {
  const store = useStore() as AppStore;
  // The sync reads only which tracks the list holds, not their download
  // progress, so progress reports do not each ask the back end again.
  const trackIds = useAppSelector(selectListTrackIds);
  useEffect(() => {
    if (!isBridgeAvailable()) return;
    syncPlaybackStatus(store).catch((reason) => console.error('could not read the playback status', reason));
  }, [store, trackIds]);
}

// Controls that do something with Space themselves: a button presses, a
// switch or check box toggles, a field types it, a menu item chooses.
const kInteractive = [
  'a[href]',
  'button',
  'input',
  'select',
  'textarea',
  'summary',
  '[contenteditable]:not([contenteditable="false"])',
  '[tabindex]:not([tabindex="-1"])',
  '[role="button"]',
  '[role="switch"]',
  '[role="checkbox"]',
  '[role="radio"]',
  '[role="tab"]',
  '[role="slider"]',
  '[role="menuitem"]',
  '[role="menuitemradio"]',
  '[role="option"]',
  '[role="textbox"]',
].join(', ');

export function isInteractiveTarget(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(kInteractive) !== null;
}
