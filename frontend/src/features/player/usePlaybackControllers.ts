import { createContext, useContext, useMemo } from 'react';
import { useStore } from 'react-redux';
import type { AppStore } from '../../app/store';
import { type PlaybackServices, createListController, createPanelController } from './playbackControllers';
import { pagePlaybackServices } from './playbackServices';

// Tests put their own bridge, toasts, colours and timer here.
export const PlaybackServicesContext = createContext<PlaybackServices>(pagePlaybackServices);

function usePlaybackContext() {
  const store = useStore() as AppStore;
  const services = useContext(PlaybackServicesContext);
  return useMemo(() => ({ dispatch: store.dispatch, getState: store.getState, services }), [store, services]);
}

// The list controller: a click on a row, auto-play through that list.
export function useTrackPlayback() {
  const ctx = usePlaybackContext();
  return useMemo(() => createListController(ctx), [ctx]);
}

// The panel controller: Previous, Play/Stop, Next and the space bar.
export function useTrackManager() {
  const ctx = usePlaybackContext();
  return useMemo(() => createPanelController(ctx), [ctx]);
}
