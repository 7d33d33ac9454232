// Everything that starts or stops playback from the page: the download
// routine, the list controller (a click on a row, and auto-play through the
// clicked list) and the panel controller (Previous, Play/Stop, Next and the
// space bar). Both are plain functions over the store and a set of services,
// so tests hand in their own bridge, toasts, colours and timer.

import type { AppDispatch, RootState } from '../../app/store';
import type { BoundMethods, BridgeEvents, EventName, MethodName, Track, Unsubscribe } from '../../bridge/bridge';
import { downloadProgressEvent } from '../../bridge/bridge';
import {
  setCurrentTrack,
  setIsPlaying,
  setMaxLevel,
  setPlaybackPlaylist,
  setPlayingTrackID,
  setTrackWithColors,
  updateTrackDownloadStatus,
  type ColorData,
  type DownloadStatusUpdate,
} from './playerSlice';
import { resetTimeoutState, updateTimeoutState } from './timeoutSlice';
import { type TrackTimeoutService, timeoutProgress } from './trackTimeoutService';

export interface PlaybackServices {
  call<M extends MethodName>(method: M, ...args: BoundMethods[M][0]): Promise<BoundMethods[M][1]>;
  on<E extends EventName>(name: E, handler: (value: BridgeEvents[E]) => void): Unsubscribe;
  toast: {
    error(message: string): void;
    info(message: string): void;
    success(message: string): void;
  };
  colors: {
    getColors(address: string): Promise<ColorData | null | undefined>;
    preloadColors(address: string): unknown;
  };
  timer: TrackTimeoutService;
  accessToken(): string | null;
  log(message: string, reason?: unknown): void;
}

export interface PlaybackContext {
  dispatch: AppDispatch;
  getState: () => RootState;
  services: PlaybackServices;
}

export const kInvalidTrackMessage = 'Track is not valid! Some levels are empty';
export const kAlreadyDownloaded = 'Track already downloaded';
export const kAuthenticationRequired = 'Authentication required';

// A track plays only when every level has at least one stem.
export function isValidTrack(track: Track): boolean {
  return (track.fileNamesSorted ?? []).every((level) => Array.isArray(level) && level.length > 0);
}

export function trackPosition(list: readonly Track[], track: Track): number {
  return list.findIndex((entry) => entry.trackId === track.trackId);
}

// The list Next, Previous and auto-play step through.
export function activeList(state: RootState): Track[] {
  const { playbackPlaylist, filteredPlaylist } = state.player;
  return playbackPlaylist.length > 0 ? playbackPlaylist : filteredPlaylist;
}

// Downloaded and local tracks take their cover from the local image service;
// the others from the catalogue's address.
export function coverAddress(track: Track | undefined, imageServerURL: string): string | undefined {
  if (!track) return undefined;
  if ((track.downloaded || track.localOnly) && track.trackId && imageServerURL)
    return `${imageServerURL}/track/${track.trackId}/cover.jpg`;
  return track.coverSrc || undefined;
}

function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  return '';
}

function levelCount(track: Track): number {
  return Array.isArray(track.fileNamesSorted) ? track.fileNamesSorted.length : 0;
}

// The list entries change as downloads progress; a list handed to a
// controller earlier may hold an older copy of the same track.
function freshest(state: RootState, track: Track): Track {
  for (const list of [state.player.filteredPlaylist, state.player.playbackPlaylist]) {
    const entry = list.find((candidate) => candidate.trackId === track.trackId);
    if (entry) return { ...track, ...entry };
  }
  return track;
}

// The back end's record of a downloaded file names little more than its id:
// the track keeps its own title and artwork, and takes the file's state.
function withFileState(track: Track, record: Track): Track {
  return {
    ...track,
    downloaded: record.downloaded,
    localOnly: record.localOnly ?? false,
  };
}

// Downloads a track unless it is there already, showing the progress on its
// list entries. Answers the back end's record of the file.
export async function downloadTrack(ctx: PlaybackContext, track: Track | undefined): Promise<Track | undefined> {
  const { dispatch, services } = ctx;
  if (!track?.trackId) return undefined;
  const trackId = track.trackId;
  const token = services.accessToken();
  if (!token) throw new Error(kAuthenticationRequired);
  const update = (fields: Omit<DownloadStatusUpdate, 'trackId'>) =>
    dispatch(updateTrackDownloadStatus({ trackId, ...fields }));

  if (track.downloaded) {
    update({ isDownloading: false, downloaded: true, downloadProgress: 100 });
    return (await services.call('GetTrack', trackId)) ?? undefined;
  }

  // Chunks arrive far more often than the shown whole per cent changes.
  let shown = -1;
  const unsubscribe = services.on(downloadProgressEvent(trackId), (report) => {
    const progress = Number(report?.progress);
    if (!Number.isFinite(progress)) return;
    if (Math.round(progress) !== shown) {
      shown = Math.round(progress);
      update({ downloadProgress: progress, isDownloading: true, skipCurrentTrack: true });
    }
    if (progress >= 100) update({ isDownloading: false, downloaded: true, skipCurrentTrack: true });
  });
  update({ isDownloading: true, downloadProgress: 0 });
  try {
    await services.call('DownloadTrack', token, trackId);
    const record = await services.call('GetTrack', trackId);
    update({ isDownloading: false, downloaded: true, skipCurrentTrack: true });
    return record ?? undefined;
  } catch (reason) {
    update({ isDownloading: false });
    throw reason;
  } finally {
    unsubscribe();
  }
}

function clearAutoPlay(ctx: PlaybackContext) {
  ctx.services.timer.clear();
  ctx.dispatch(resetTimeoutState());
}

function startAutoPlay(ctx: PlaybackContext, onExpire: () => void) {
  const { dispatch, getState, services } = ctx;
  const duration = getState().timeout.autoPlayTimeout;
  if (duration <= 0) return;
  dispatch(updateTimeoutState({ isActive: true, isPaused: false, remainingTime: duration, progress: 0 }));
  services.timer.start(duration, onExpire, (remainingTime) => {
    dispatch(
      updateTimeoutState({
        isActive: true,
        isPaused: false,
        remainingTime,
        progress: timeoutProgress(duration, remainingTime),
      }),
    );
  });
}

// Applies the cover's colours once they are known, unless another track has
// become current meanwhile.
async function applyCoverColors(ctx: PlaybackContext, address: string, trackId: string): Promise<void> {
  try {
    const colorData = await ctx.services.colors.getColors(address);
    if (!colorData || ctx.getState().player.currentTrack.trackId !== trackId) return;
    ctx.dispatch(setTrackWithColors({ colorData, backgroundSrc: address }));
  } catch (reason) {
    ctx.services.log('could not take the colours of the cover', reason);
  }
}

function preloadCover(ctx: PlaybackContext, track: Track | undefined) {
  const address = coverAddress(track, ctx.getState().config.imageServerURL);
  if (!address) return;
  try {
    void Promise.resolve(ctx.services.colors.preloadColors(address)).catch((reason) =>
      ctx.services.log('could not preload the colours of the next cover', reason),
    );
  } catch (reason) {
    ctx.services.log('could not preload the colours of the next cover', reason);
  }
}

function sensitivity(state: RootState): [number, number, number] {
  const { reactionTime, accelerationSlope, decelerationSlope } = state.player;
  return [Math.round(reactionTime), accelerationSlope, decelerationSlope];
}

function stopPlayback(ctx: PlaybackContext) {
  void ctx.services.call('Stop').catch((reason) => ctx.services.log('could not stop playback', reason));
  ctx.dispatch(setIsPlaying(false));
  ctx.dispatch(setPlayingTrackID(''));
  clearAutoPlay(ctx);
}

// The controller behind a click on a row of a list.
export function createListController(ctx: PlaybackContext) {
  const { dispatch, getState, services } = ctx;

  async function handlePlayPause(track: Track, list: readonly Track[]): Promise<void> {
    const { isPlaying, playingTrackId } = getState().player;
    if (isPlaying && playingTrackId === track.trackId) {
      stopPlayback(ctx);
      return;
    }
    if (freshest(getState(), track).isDownloading) return;
    const copy = [...list];
    dispatch(setPlaybackPlaylist(copy));
    await downloadAndPlayTrack(track, copy, Math.max(0, trackPosition(copy, track)));
  }

  async function downloadAndPlayTrack(requested: Track, list: readonly Track[], index: number): Promise<void> {
    const track = freshest(getState(), requested);
    let playable: Track;
    if (track.downloaded) {
      playable = { ...track, isDownloading: false };
    } else {
      if (!isValidTrack(track)) {
        services.toast.error(kInvalidTrackMessage);
        return;
      }
      try {
        const record = await downloadTrack(ctx, track);
        if (!record?.downloaded) {
          services.toast.error(`Failed to download "${track.trackName}"`);
          return;
        }
        playable = withFileState(track, record);
      } catch (reason) {
        if (errorText(reason) === kAlreadyDownloaded) {
          playable = track;
        } else {
          services.toast.error(`Failed to download: ${errorText(reason) || 'Unknown error'}`);
          return;
        }
      }
    }

    try {
      clearAutoPlay(ctx);
      playable = { ...playable, downloaded: true, localOnly: false, isDownloading: false };
      const trackId = playable.trackId as string;
      await services.call('Play', trackId, ...sensitivity(getState()));
      const levels = levelCount(playable);
      if (levels > 0) dispatch(setMaxLevel(levels));
      dispatch(setIsPlaying(true));
      dispatch(setPlayingTrackID(trackId));
      dispatch(setCurrentTrack(playable));
      startAutoPlay(ctx, () => {
        if (getState().player.isPlaying) void playNextTrack(list, index);
      });
      const address = coverAddress(playable, getState().config.imageServerURL);
      if (address) void applyCoverColors(ctx, address, trackId);
      if (list.length > 1) preloadCover(ctx, list[(index + 1) % list.length]);
    } catch (reason) {
      services.toast.error(`Failed to play: ${errorText(reason) || 'Unknown error'}`);
    }
  }

  // Auto-play's next step through the list the user clicked in.
  async function playNextTrack(list: readonly Track[], index: number): Promise<void> {
    if (list.length === 0) return;
    let next = index + 1;
    if (next >= list.length) {
      services.log('[AUTOPLAY] Reached end of playlist, looping to beginning');
      next = 0;
    }
    await downloadAndPlayTrack(list[next], list, next);
  }

  return { handlePlayPause, downloadAndPlayTrack, playNextTrack };
}

// The controller behind the NOW PLAYING panel's buttons, the space bar and
// the desktop's media controls.
export function createPanelController(ctx: PlaybackContext) {
  const { dispatch, getState, services } = ctx;

  // The track as it can be played: its file's state known, downloaded if it
  // was not. Null when it cannot be played (the user has been told why).
  async function prepare(requested: Track): Promise<Track | null> {
    let track = freshest(getState(), requested);
    if (track.trackId) {
      try {
        const record = await services.call('GetTrack', track.trackId);
        if (record) track = { ...record, ...track, downloaded: record.downloaded, localOnly: record.localOnly ?? false };
      } catch (reason) {
        services.log('could not read the track from the data folder', reason);
      }
    }
    if (track.fileNamesSorted && !isValidTrack(track)) {
      services.toast.error(kInvalidTrackMessage);
      return null;
    }
    if (!track.downloaded) {
      const name = `"${track.trackName}"`;
      services.toast.info(`Downloading ${name}...`);
      try {
        const record = await downloadTrack(ctx, track);
        if (!record?.downloaded) {
          services.toast.error(`Failed to download ${name}`);
          return null;
        }
        track = withFileState(track, record);
        services.toast.success(`${name} downloaded successfully!`);
      } catch (reason) {
        services.toast.error(`Failed to download ${name}: ${errorText(reason)}`);
        return null;
      }
    }
    return { ...track, downloaded: true, localOnly: false };
  }

  async function startTrack(requested: Track): Promise<void> {
    const track = await prepare(requested);
    if (!track?.trackId) return;
    const trackId = track.trackId;
    try {
      clearAutoPlay(ctx);
      services
        .call('Play', trackId, ...sensitivity(getState()))
        .catch((reason) => services.toast.error(`Failed to play: ${errorText(reason) || 'Unknown error'}`));
      const levels = levelCount(track);
      if (levels > 0) dispatch(setMaxLevel(levels));
      dispatch(setPlayingTrackID(trackId));
      dispatch(setIsPlaying(true));
      dispatch(setCurrentTrack(track));
      startAutoPlay(ctx, () => {
        if (getState().player.isPlaying) void playNextTrack();
      });
      const address = coverAddress(track, getState().config.imageServerURL);
      if (address) void applyCoverColors(ctx, address, trackId);
      const list = activeList(getState());
      if (list.length > 0) preloadCover(ctx, list[(trackPosition(list, track) + 1) % list.length]);
    } catch (reason) {
      services.toast.error(`Failed to play: ${errorText(reason) || 'Unknown error'}`);
    }
  }

  async function playNextTrack(): Promise<void> {
    const state = getState();
    const list = activeList(state);
    if (list.length === 0) return;
    const position = trackPosition(list, state.player.currentTrack);
    await startTrack(list[(position + 1) % list.length]);
  }

  async function playPreviousTrack(): Promise<void> {
    const state = getState();
    const list = activeList(state);
    if (list.length === 0) return;
    let index = trackPosition(list, state.player.currentTrack) - 1;
    if (index < 0) index = list.length - 1;
    await startTrack(list[index]);
  }

  async function playStop(): Promise<void> {
    const state = getState();
    const list = activeList(state);
    if (list.length === 0) return;
    const { isPlaying, playingTrackId, currentTrack, playbackPlaylist } = state.player;
    if (isPlaying && playingTrackId === currentTrack.trackId) {
      stopPlayback(ctx);
      return;
    }
    if (playbackPlaylist.length === 0) dispatch(setPlaybackPlaylist([...list]));
    const chosen =
      currentTrack.trackId && currentTrack.trackName
        ? currentTrack
        : (list[trackPosition(list, currentTrack)] ?? list[0]);
    const track = freshest(getState(), chosen);
    // A track that is not on this machine would play nothing: fetch it first,
    // as Next and Previous do.
    if (!track.downloaded && !track.localOnly) {
      await startTrack(track);
      return;
    }
    const trackId = track.trackId as string;
    services
      .call('Play', trackId, ...sensitivity(getState()))
      .catch((reason) => services.toast.error(`Failed to play: ${errorText(reason) || 'Unknown error'}`));
    // The panel shows the new track at once; its colours follow when known.
    const changesTrack = track.trackId !== currentTrack.trackId;
    if (changesTrack) dispatch(setCurrentTrack(track));
    dispatch(setPlayingTrackID(trackId));
    dispatch(setIsPlaying(true));
    startAutoPlay(ctx, () => {
      if (getState().player.isPlaying) void playNextTrack();
    });
    if (changesTrack) {
      const address = coverAddress(track, getState().config.imageServerURL);
      if (address) void applyCoverColors(ctx, address, trackId);
    }
  }

  // Stops whatever plays; nothing when nothing does.
  function stop(): void {
    if (getState().player.isPlaying) stopPlayback(ctx);
  }

  return { startTrack, playNextTrack, playPreviousTrack, playStop, stop };
}

export type PanelController = ReturnType<typeof createPanelController>;
