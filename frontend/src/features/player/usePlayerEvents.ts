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
      // Ten reports a second mostly repeat the last one.
      const player = store.getState().player;
      if (typeof currentLevel === 'number' && currentLevel !== player.currentLevel)
        store.dispatch(setCurrentLevel(currentLevel));
      if (typeof maxLevel === 'number' && maxLevel !== player.maxLevel) store.dispatch(setMaxLevel(maxLevel));
    });
  }, [store]);
}

// After the list's tracks change, takes the back end's word on what is
// playing, and shows a track in the panel before anything has played.
export async function syncPlaybackStatus(store: AppStore): Promise<void> {
  const status = await call('GetStatus');
  const { filteredPlaylist, currentTrack } = store.getState().player;
  if (!status.currentTrackId) {
    const first = filteredPlaylist[0];
    if (first && currentTrack.trackId !== first.trackId) store.dispatch(setCurrentTrack(first));
    return;
  }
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

const kTypingInputTypes = new Set(['text', 'search', 'email', 'password', 'number', 'url', 'tel', '']);

export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement || target.isContentEditable) return true;
  return target instanceof HTMLInputElement && kTypingInputTypes.has(target.type);
}

// The space bar plays or stops from anywhere in the page, except while the
// user types in a field.
export function useSpaceBar(playStop: () => unknown) {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== ' ' || isTypingTarget(event.target)) return;
      event.preventDefault();
      event.stopPropagation();
      if (!event.repeat) void playStop();
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [playStop]);
}
