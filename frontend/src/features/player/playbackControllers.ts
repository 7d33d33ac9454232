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
  setCurrentLevel,
  setPlayingTrackID,
  setStartedFrom,
  setTrackWithColors,
  updateTrackDownloadStatus,
  type ColorData,
  type DownloadStatusUpdate,
  type ListOrigin,
  type StartedList,
} from './playerSlice';
import type { DownloadNotice } from '../../ui/notify';
import { resetTimeoutState, updateTimeoutState } from './timeoutSlice';
import { type TrackTimeoutService, timeoutProgress } from './trackTimeoutService';

export interface PlaybackServices {
  call<M extends MethodName>(method: M, ...args: BoundMethods[M][0]): Promise<BoundMethods[M][1]>;
  on<E extends EventName>(name: E, handler: (value: BridgeEvents[E]) => void): Unsubscribe;
  toast: {
    error(message: string): void;
    info(message: string): void;
    success(message: string): void;
    // One toast that follows a track's download from start to end.
    download(trackId: string, trackName: string): DownloadNotice;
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

// What every controller on one store shares: which start is the newest, and
// the downloads in flight. A start that is no longer the newest when its
// download or its back-end call answers does nothing more; a track that is
// downloading is never asked for a second time, whoever asks.
interface PlaybackSession {
  newestStart: number;
  downloads: Map<string, Promise<Track | undefined>>;
}

// Keyed by the store's getState, the one function every context of a store
// (hooks, thunks, tests) hands in unchanged.
const sessions = new WeakMap<object, PlaybackSession>();

function sessionOf(ctx: Pick<PlaybackContext, 'getState'>): PlaybackSession {
  let session = sessions.get(ctx.getState);
  if (!session) {
    session = { newestStart: 0, downloads: new Map() };
    sessions.set(ctx.getState, session);
  }
  return session;
}

export interface StartToken {
  isNewest(): boolean;
}

// Taken when a start begins; every later start, a stop and a sign-out make
// it stale.
export function takeStartToken(ctx: Pick<PlaybackContext, 'getState'>): StartToken {
  const session = sessionOf(ctx);
  const token = ++session.newestStart;
  return { isNewest: () => session.newestStart === token };
}

// Makes every start in flight stale, as a stop or a sign-out does.
export function cancelPlaybackStarts(getState: () => RootState): void {
  ++sessionOf({ getState }).newestStart;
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

// The list on screen: the chosen playlist's tracks, else the catalogue or
// the local tracks.
function shownList(state: RootState): Track[] {
  const { playbackPlaylist, filteredPlaylist } = state.player;
  return playbackPlaylist.length > 0 ? playbackPlaylist : filteredPlaylist;
}

// The list Next, Previous and the panel's Play step through: the one the
// current track was started from, whatever the screen shows now; before
// anything has started, the list on screen.
export function activeList(state: RootState): Track[] {
  const started = state.player.startedFrom?.tracks;
  return started && started.length > 0 ? started : shownList(state);
}

const sameTracks = (a: readonly Track[], b: readonly Track[]) =>
  a.length === b.length && a.every((track, index) => track.trackId === b[index].trackId);

// Where a list handed to a controller comes from: the chosen playlist when it
// is that playlist's tracks, else the library or the local tracks on screen.
export function originOf(state: RootState, list: readonly Track[]): ListOrigin {
  const selected = state.playlist.selectedPlaylist;
  if (selected && list.length > 0 && sameTracks(list, state.player.playbackPlaylist))
    return { kind: 'playlist', playlistId: selected.id };
  return state.player.isLocalTracksMode ? { kind: 'local' } : { kind: 'library' };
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
// controller earlier may hold an older copy of the same track, and a copy on
// another list (the catalogue page beside a playlist) may be older still. A
// track is downloaded, or downloading, when any copy says so: files are not
// removed under the page.
function freshest(state: RootState, track: Track): Track {
  let merged = track;
  for (const list of [state.player.filteredPlaylist, state.player.playbackPlaylist, state.player.startedFrom?.tracks ?? []]) {
    const entry = list.find((candidate) => candidate.trackId === track.trackId);
    if (!entry) continue;
    merged = {
      ...merged,
      ...entry,
      downloaded: !!(merged.downloaded || entry.downloaded),
      isDownloading: !!(merged.isDownloading || entry.isDownloading),
      downloadProgress: Math.max(merged.downloadProgress ?? 0, entry.downloadProgress ?? 0),
    };
  }
  return merged;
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
// list entries. Answers the back end's record of the file. A second request
// for a track that is downloading joins the download in flight.
export function downloadTrack(ctx: PlaybackContext, track: Track | undefined): Promise<Track | undefined> {
  if (!track?.trackId) return Promise.resolve(undefined);
  const trackId = track.trackId;
  const { downloads } = sessionOf(ctx);
  const inFlight = downloads.get(trackId);
  if (inFlight) return inFlight;
  const download = fetchTrack(ctx, track, trackId).finally(() => downloads.delete(trackId));
  downloads.set(trackId, download);
  return download;
}

async function fetchTrack(ctx: PlaybackContext, track: Track, trackId: string): Promise<Track | undefined> {
  const { dispatch, services } = ctx;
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
    // The last report, 100, stays on screen until the file is in place.
    if (Math.round(progress) !== shown) {
      shown = Math.round(progress);
      update({ downloadProgress: progress, isDownloading: true });
    }
  });
  update({ isDownloading: true, downloadProgress: 0 });
  try {
    await services.call('DownloadTrack', token, trackId);
    const record = await services.call('GetTrack', trackId);
    update({ downloaded: true, skipCurrentTrack: true });
    return record ?? undefined;
  } finally {
    // Whatever follows (a start that has been overtaken, a failed Play), the
    // NOW PLAYING panel must not stay on "Downloading...".
    update({ isDownloading: false });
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
  cancelPlaybackStarts(ctx.getState);
  void ctx.services.call('Stop').catch((reason) => ctx.services.log('could not stop playback', reason));
  ctx.dispatch(setIsPlaying(false));
  ctx.dispatch(setPlayingTrackID(''));
  // No level plays: the gauge says so instead of the last one heard.
  ctx.dispatch(setCurrentLevel(0));
  ctx.dispatch(setMaxLevel(0));
  clearAutoPlay(ctx);
}

// The controller behind a click on a row of a list.
export function createListController(ctx: PlaybackContext) {
  const { dispatch, getState, services } = ctx;

  // `start` is taken by a caller that has work of its own before the click
  // (a conversion's package download).
  async function handlePlayPause(track: Track, list: readonly Track[], start?: StartToken): Promise<void> {
    const { isPlaying, playingTrackId } = getState().player;
    if (isPlaying && playingTrackId === track.trackId) {
      stopPlayback(ctx);
      return;
    }
    if (freshest(getState(), track).isDownloading) return;
    const origin = originOf(getState(), list);
    const copy = [...list];
    dispatch(setPlaybackPlaylist(copy));
    await downloadAndPlayTrack(track, copy, Math.max(0, trackPosition(copy, track)), start, origin);
  }

  async function downloadAndPlayTrack(
    requested: Track,
    list: readonly Track[],
    index: number,
    start: StartToken = takeStartToken(ctx),
    origin: ListOrigin = originOf(getState(), list),
  ): Promise<void> {
    if (!start.isNewest()) return;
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
      // The download is told about either way; playing it is the newest
      // start's business only.
      if (!start.isNewest()) return;
    }

    try {
      clearAutoPlay(ctx);
      playable = { ...playable, downloaded: true, localOnly: false, isDownloading: false };
      const trackId = playable.trackId as string;
      await services.call('Play', trackId, ...sensitivity(getState()));
      if (!start.isNewest()) return;
      const levels = levelCount(playable);
      if (levels > 0) dispatch(setMaxLevel(levels));
      dispatch(setIsPlaying(true));
      dispatch(setPlayingTrackID(trackId));
      dispatch(setCurrentTrack(playable));
      dispatch(setStartedFrom({ origin, tracks: [...list] }));
      startAutoPlay(ctx, () => {
        if (getState().player.isPlaying) void playNextTrack(list, index, origin);
      });
      const address = coverAddress(playable, getState().config.imageServerURL);
      if (address) void applyCoverColors(ctx, address, trackId);
      if (list.length > 1) preloadCover(ctx, list[(index + 1) % list.length]);
    } catch (reason) {
      if (start.isNewest()) services.toast.error(`Failed to play: ${errorText(reason) || 'Unknown error'}`);
    }
  }

  // Auto-play's next step through the list the user clicked in.
  async function playNextTrack(list: readonly Track[], index: number, origin?: ListOrigin): Promise<void> {
    if (list.length === 0) return;
    let next = index;
    // Offline, the tracks that are not on this computer are passed over.
    for (let step = 0; step < list.length; ++step) {
      next += 1;
      if (next >= list.length) {
        services.log('[AUTOPLAY] Reached end of playlist, looping to beginning');
        next = 0;
      }
      if (startsNow(getState(), list[next])) break;
    }
    await downloadAndPlayTrack(list[next], list, next, undefined, origin);
  }

  return { handlePlayPause, downloadAndPlayTrack, playNextTrack, takeStartToken: () => takeStartToken(ctx) };
}

// While the server is away only what is on this computer can start.
function startsNow(state: RootState, track: Track): boolean {
  if (state.connection.server !== 'unreachable') return true;
  const fresh = freshest(state, track);
  return Boolean(fresh.downloaded || fresh.localOnly);
}

// The entry of the active list after (1) or before (-1) the current track,
// wrapping round; one not in the list counts as standing before the first.
// Entries that cannot start now are stepped over.
function neighbour(state: RootState, direction: 1 | -1): Track | undefined {
  const list = activeList(state);
  const count = list.length;
  if (count === 0) return undefined;
  const position = trackPosition(list, state.player.currentTrack);
  const first = direction === 1 ? (position + 1) % count : position - 1 < 0 ? count - 1 : position - 1;
  for (let step = 0; step < count; ++step) {
    const candidate = list[(((first + direction * step) % count) + count) % count];
    if (startsNow(state, candidate)) return candidate;
  }
  return undefined;
}

// The controller behind the NOW PLAYING panel's buttons, the space bar and
// the desktop's media controls.
export function createPanelController(ctx: PlaybackContext) {
  const { dispatch, getState, services } = ctx;

  // The track as it can be played: its file's state known, downloaded if it
  // was not. Null when it cannot be played (the user has been told why).
  async function prepare(requested: Track, start: StartToken): Promise<Track | null> {
    let track = freshest(getState(), requested);
    if (track.trackId) {
      try {
        const record = await services.call('GetTrack', track.trackId);
        if (!start.isNewest()) return null;
        if (record) track = { ...record, ...track, downloaded: record.downloaded, localOnly: record.localOnly ?? false };
      } catch (reason) {
        if (!start.isNewest()) return null;
        services.log('could not read the track from the data folder', reason);
      }
    }
    if (track.fileNamesSorted && !isValidTrack(track)) {
      services.toast.error(kInvalidTrackMessage);
      return null;
    }
    if (!track.downloaded && track.trackId) {
      const notice = services.toast.download(track.trackId, track.trackName ?? '');
      const unsubscribe = services.on(downloadProgressEvent(track.trackId), (report) =>
        notice.progress(Number(report?.progress)),
      );
      try {
        const record = await downloadTrack(ctx, track);
        if (!record?.downloaded) {
          notice.failed(`Failed to download "${track.trackName}"`);
          return null;
        }
        track = withFileState(track, record);
        notice.done();
      } catch (reason) {
        notice.failed(`Failed to download "${track.trackName}": ${errorText(reason)}`);
        return null;
      } finally {
        unsubscribe();
      }
      if (!start.isNewest()) return null;
    }
    return { ...track, downloaded: true, localOnly: false };
  }

  // Next and Previous keep the list they step through; a start from the list
  // on screen (Play before anything played) remembers that list.
  async function startTrack(
    requested: Track,
    start: StartToken = takeStartToken(ctx),
    from: StartedList | null = getState().player.startedFrom,
  ): Promise<void> {
    const track = await prepare(requested, start);
    if (!track?.trackId || !start.isNewest()) return;
    const trackId = track.trackId;
    try {
      clearAutoPlay(ctx);
      if (from !== getState().player.startedFrom) dispatch(setStartedFrom(from));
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
    const next = neighbour(getState(), 1);
    if (next) await startTrack(next);
  }

  async function playPreviousTrack(): Promise<void> {
    const previous = neighbour(getState(), -1);
    if (previous) await startTrack(previous);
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
    const start = takeStartToken(ctx);
    if (playbackPlaylist.length === 0) dispatch(setPlaybackPlaylist([...list]));
    const from = state.player.startedFrom ?? { origin: originOf(state, list), tracks: [...list] };
    const chosen =
      currentTrack.trackId && currentTrack.trackName
        ? currentTrack
        : (list[trackPosition(list, currentTrack)] ?? list[0]);
    const track = freshest(getState(), chosen);
    // A track that is not on this machine would play nothing: fetch it first,
    // as Next and Previous do.
    if (!track.downloaded && !track.localOnly) {
      await startTrack(track, start, from);
      return;
    }
    const trackId = track.trackId as string;
    services
      .call('Play', trackId, ...sensitivity(getState()))
      .catch((reason) => services.toast.error(`Failed to play: ${errorText(reason) || 'Unknown error'}`));
    // The panel shows the new track at once; its colours follow when known.
    const changesTrack = track.trackId !== currentTrack.trackId;
    if (changesTrack) dispatch(setCurrentTrack(track));
    if (from !== state.player.startedFrom) dispatch(setStartedFrom(from));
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
