// The desktop's media controls (media keys, the panel's sound menu): the back
// end forwards their commands as "media:…" events, and the page tells it what
// the NOW PLAYING panel shows. The panel controller decides what plays, as it
// does for the panel's buttons.
import { createSelector } from '@reduxjs/toolkit';
import { useEffect } from 'react';
import { shallowEqual, useStore } from 'react-redux';
import { useAppSelector } from '../../app/hooks';
import type { AppStore, RootState } from '../../app/store';
import { call, isBridgeAvailable, on } from '../../bridge/bridge';
import type { NowPlaying } from '../../bridge/bridge';
import { type PanelController, activeList, coverAddress } from './playbackControllers';

export const kMediaEvents = ['media:play', 'media:playPause', 'media:stop', 'media:next', 'media:previous'] as const;
export type MediaEvent = (typeof kMediaEvents)[number];

function currentTrackPlays(state: RootState): boolean {
  const { isPlaying, playingTrackId, currentTrack } = state.player;
  return isPlaying && !!currentTrack.trackId && playingTrackId === currentTrack.trackId;
}

export const selectNowPlaying = createSelector(
  [
    (state: RootState) => state.player.currentTrack,
    currentTrackPlays,
    (state: RootState) => state.config.imageServerURL,
    (state: RootState) => activeList(state).length > 0,
  ],
  (track, plays, imageServerURL, canPlay): NowPlaying => {
    if (!track.trackId) return { trackId: '', name: '', author: '', coverURL: '', isPlaying: false, canPlay };
    return {
      trackId: track.trackId,
      name: track.trackName ?? '',
      author: track.trackAuthor ?? '',
      coverURL: coverAddress(track, imageServerURL) ?? '',
      isPlaying: plays,
      canPlay,
    };
  },
);

// One desktop command, as the panel's own buttons would do it. Adaptive
// tracks do not pause, so pausing stops.
export function runMediaCommand(event: MediaEvent, panel: PanelController, state: RootState): Promise<void> | void {
  switch (event) {
    case 'media:playPause':
      return panel.playStop();
    case 'media:play':
      return currentTrackPlays(state) ? undefined : panel.playStop();
    case 'media:stop':
      return panel.stop();
    case 'media:next':
      return panel.playNextTrack();
    case 'media:previous':
      return panel.playPreviousTrack();
  }
}

// Follows the desktop's commands while the panel is shown.
export function useMediaCommands(panel: PanelController) {
  const store = useStore() as AppStore;
  useEffect(() => {
    const unsubscribes = kMediaEvents.map((event) =>
      on(event, () => {
        Promise.resolve(runMediaCommand(event, panel, store.getState())).catch((reason) =>
          console.error(`could not follow ${event}`, reason),
        );
      }),
    );
    return () => unsubscribes.forEach((unsubscribe) => unsubscribe());
  }, [store, panel]);
}

// Tells the back end what the panel shows whenever that changes.
export function useNowPlayingReport() {
  const nowPlaying = useAppSelector(selectNowPlaying, shallowEqual);
  useEffect(() => {
    if (!isBridgeAvailable()) return;
    call('SetNowPlaying', nowPlaying).catch((reason) => console.error('could not tell the desktop what plays', reason));
  }, [nowPlaying]);
}
