import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeStore, type RootState } from '../../app/store';
import type { Track } from '../../bridge/bridge';
import { FakeHost } from '../../test/fakeHost';
import {
  type PlaybackContext,
  type PlaybackServices,
  createListController,
  createPanelController,
  kInvalidTrackMessage,
} from './playbackControllers';
import { initialPlayerState, setFilteredPlaylist, setIsLocalTracksMode, setPlaybackPlaylist } from './playerSlice';
import { setSelectedPlaylist } from '../playlists/playlistSlice';
import { serverReachChanged } from '../connection/connectionSlice';
import { TrackTimeoutService } from './trackTimeoutService';

function track(id: string, fields: Partial<Track> = {}): Track {
  return {
    trackId: id,
    trackName: `Song ${id}`,
    trackAuthor: 'Someone',
    fileNamesSorted: [['a.ogg'], ['b.ogg'], ['c.ogg']],
    coverSrc: `http://covers/${id}.jpg`,
    downloaded: true,
    isDownloading: false,
    downloadProgress: 100,
    ...fields,
  };
}

// The real store and timer, a scripted back end, recorded toasts and colours.
function setup(player: Partial<RootState['player']> = {}, answers: Record<string, (...args: unknown[]) => unknown> = {}) {
  const store = makeStore({ player: { ...initialPlayerState, ...player } });
  const host = new FakeHost({
    Play: () => null,
    Stop: () => null,
    GetTrack: (id) => ({ trackId: id, trackName: '', fileNamesSorted: [], downloaded: true }),
    DownloadTrack: () => null,
    ...answers,
  });
  const toasts: { kind: string; message: string }[] = [];
  const services: PlaybackServices = {
    call: (method, ...args) => host.call(method, ...args) as never,
    on: (name, handler) => host.on(name, handler as (value: unknown) => void),
    toast: {
      error: (message) => toasts.push({ kind: 'error', message }),
      info: (message) => toasts.push({ kind: 'info', message }),
      success: (message) => toasts.push({ kind: 'success', message }),
      // One toast per download: its steps are recorded as changes of it.
      download: (trackId, name) => {
        toasts.push({ kind: 'download', message: `${trackId} "${name}" starts` });
        return {
          progress: (percent) => toasts.push({ kind: 'download', message: `${trackId} ${percent}%` }),
          done: () => toasts.push({ kind: 'download', message: `${trackId} done` }),
          failed: (message) => toasts.push({ kind: 'download', message: `${trackId} failed: ${message}` }),
        };
      },
    },
    colors: {
      getColors: vi.fn(async () => ({ rgb: [10, 20, 30] as [number, number, number], rgbString: 'rgb(10, 20, 30)' })),
      preloadColors: vi.fn(),
    },
    timer: new TrackTimeoutService(() => {}),
    accessToken: () => 'token',
    log: () => {},
  };
  const ctx: PlaybackContext = { dispatch: store.dispatch, getState: store.getState, services };
  const plays = () => host.calls.filter((c) => c.method === 'Play').map((c) => c.args[0]);
  return { store, host, toasts, services, ctx, plays, list: createListController(ctx), panel: createPanelController(ctx) };
}

describe('list controller', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('plays a clicked row with the sensitivity, shows it, counts down and takes its colours', async () => {
    const tracks = [track('a'), track('b')];
    const { store, host, list, services } = setup({ filteredPlaylist: tracks, reactionTime: 3000 });
    await list.handlePlayPause(tracks[1], tracks);
    expect(host.calls.find((c) => c.method === 'Play')?.args).toEqual(['b', 3000, 0.14, -0.28]);
    const state = store.getState();
    expect(state.player).toMatchObject({ isPlaying: true, playingTrackId: 'b', maxLevel: 3 });
    expect(state.player.currentTrack.trackId).toBe('b');
    expect(state.player.playbackPlaylist.map((t) => t.trackId)).toEqual(['a', 'b']);
    expect(state.timeout).toMatchObject({ isActive: true, remainingTime: 120000 });
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().player.selectedColor).toBe('rgb(10, 20, 30)');
    expect(services.colors.preloadColors).toHaveBeenCalledWith('http://covers/a.jpg');
  });

  it('a click on the playing row stops it and clears the countdown', async () => {
    const tracks = [track('a')];
    const { store, host, list } = setup({ filteredPlaylist: tracks });
    await list.handlePlayPause(tracks[0], tracks);
    await list.handlePlayPause(tracks[0], tracks);
    expect(host.calls.map((c) => c.method)).toContain('Stop');
    expect(store.getState().player).toMatchObject({ isPlaying: false, playingTrackId: '' });
    expect(store.getState().timeout).toMatchObject({ isActive: false, remainingTime: 0 });
    await vi.advanceTimersByTimeAsync(200000);
    expect(host.calls.filter((c) => c.method === 'Play')).toHaveLength(1);
  });

  it('a click on a downloading row does nothing', async () => {
    const busy = track('a', { downloaded: false, isDownloading: true, downloadProgress: 40 });
    const { host, list } = setup({ filteredPlaylist: [busy] });
    await list.handlePlayPause(busy, [busy]);
    expect(host.calls).toEqual([]);
  });

  it('refuses a track with an empty level and changes nothing', async () => {
    const broken = track('a', { downloaded: false, fileNamesSorted: [['a.ogg'], []] });
    const { store, host, list, toasts } = setup({ filteredPlaylist: [broken] });
    const before = store.getState().player;
    await list.handlePlayPause(broken, [broken]);
    expect(toasts).toEqual([{ kind: 'error', message: kInvalidTrackMessage }]);
    expect(host.calls).toEqual([]);
    expect(store.getState().player.currentTrack).toBe(before.currentTrack);
    expect(store.getState().player.isPlaying).toBe(false);
  });

  it('downloads first, showing the percentage on the row and in the panel', async () => {
    const fresh = track('a', { downloaded: false, downloadProgress: 0 });
    let finish: () => void = () => {};
    const { store, host, list } = setup(
      { filteredPlaylist: [fresh], currentTrack: fresh },
      { DownloadTrack: () => new Promise<void>((resolve) => (finish = resolve)) },
    );
    const clicked = list.handlePlayPause(fresh, [fresh]);
    await vi.advanceTimersByTimeAsync(0);
    host.deliver('download_progress_a', { progress: 37.4 });
    const during = store.getState().player;
    expect(during.filteredPlaylist[0]).toMatchObject({ isDownloading: true, downloadProgress: 37.4 });
    expect(during.currentTrack).toMatchObject({ isDownloading: true, downloadProgress: 37.4 });
    // The whole file has come; the row shows 100 % until it is in place.
    host.deliver('download_progress_a', { progress: 100 });
    expect(store.getState().player.filteredPlaylist[0]).toMatchObject({ isDownloading: true, downloadProgress: 100 });
    finish();
    await clicked;
    expect(host.subscriberCount('download_progress_a')).toBe(0);
    expect(store.getState().player.filteredPlaylist[0]).toMatchObject({ isDownloading: false, downloaded: true });
    expect(store.getState().player.currentTrack).toMatchObject({ trackName: 'Song a', downloaded: true });
    expect(store.getState().player.isPlaying).toBe(true);
  });

  it.each([
    { message: 'Track already downloaded', toasts: [], plays: true },
    { message: 'disk full', toasts: [{ kind: 'error', message: 'Failed to download: disk full' }], plays: false },
  ])('a download failing with "$message" plays: $plays', async ({ message, toasts, plays }) => {
    const fresh = track('a', { downloaded: false });
    const ctx = setup({ filteredPlaylist: [fresh] }, { DownloadTrack: () => Promise.reject(new Error(message)) });
    await ctx.list.handlePlayPause(fresh, [fresh]);
    expect(ctx.toasts).toEqual(toasts);
    expect(ctx.plays()).toEqual(plays ? ['a'] : []);
    expect(ctx.store.getState().player.filteredPlaylist[0].isDownloading).toBe(false);
  });

  it("with three tracks and one minute each, the third one's expiry starts the first again", async () => {
    const tracks = [track('a'), track('b'), track('c')];
    const { store, list, plays } = setup({ filteredPlaylist: tracks });
    store.dispatch({ type: 'timeout/setAutoPlayTimeout', payload: 60000 });
    await list.handlePlayPause(tracks[1], tracks);
    await vi.advanceTimersByTimeAsync(60000);
    await vi.advanceTimersByTimeAsync(60000);
    expect(plays()).toEqual(['b', 'c', 'a']);
    expect(store.getState().player.currentTrack.trackId).toBe('a');
  });

  it('while the server is away, auto-play passes over the tracks that are not on this computer', async () => {
    const tracks = [track('a'), track('b'), track('c', { downloaded: false }), track('d', { downloaded: false })];
    const { store, list, plays, host } = setup({ filteredPlaylist: tracks });
    store.dispatch({ type: 'timeout/setAutoPlayTimeout', payload: 60000 });
    await list.handlePlayPause(tracks[1], tracks);
    store.dispatch(serverReachChanged('unreachable'));
    await vi.advanceTimersByTimeAsync(60000);
    expect(plays()).toEqual(['b', 'a']);
    expect(host.callsOf('DownloadTrack')).toEqual([]);
  });
});

describe('where a start came from', () => {
  const road = [track('r1'), track('r2')];
  const library = [track('r1'), track('r2'), track('l3')];
  it.each([
    ['a row of the chosen playlist', road, false, { kind: 'playlist', playlistId: 'road' }],
    ['a library row while the playlist is chosen', library, false, { kind: 'library' }],
    ['a row of the local tracks', library, true, { kind: 'local' }],
  ])('%s', async (_, clicked, local, origin) => {
    const { store, list } = setup({ filteredPlaylist: library, playbackPlaylist: road });
    store.dispatch(setSelectedPlaylist({ id: 'road', name: 'Road', playlistTracks: [] }));
    store.dispatch(setIsLocalTracksMode(local));
    if (local) store.dispatch(setSelectedPlaylist(null));
    await list.handlePlayPause(clicked[0], clicked);
    expect(store.getState().player.startedFrom).toEqual({ origin, tracks: clicked });
  });
});

describe('panel controller', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('Previous on the first entry plays the last; Next after the last plays the first', async () => {
    const tracks = [track('a'), track('b'), track('c')];
    const { panel, plays, store } = setup({ filteredPlaylist: tracks, currentTrack: tracks[0] });
    await panel.playPreviousTrack();
    expect(store.getState().player.currentTrack.trackId).toBe('c');
    await panel.playNextTrack();
    expect(plays()).toEqual(['c', 'a']);
  });

  it('Play/Stop stops the playing track and starts the current one, downloading it first when needed', async () => {
    const tracks = [track('a', { downloaded: false }), track('b')];
    const { panel, plays, store, host, toasts } = setup(
      { filteredPlaylist: tracks, currentTrack: tracks[0] },
      { GetTrack: (id) => (host.calls.some((c) => c.method === 'DownloadTrack') ? { trackId: id, downloaded: true } : null) },
    );
    await panel.playStop();
    expect(host.calls.map((c) => c.method)).toEqual(['GetTrack', 'DownloadTrack', 'GetTrack', 'Play']);
    expect(plays()).toEqual(['a']);
    expect(toasts.map((t) => t.message)).toEqual(['a "Song a" starts', 'a done']);
    expect(store.getState().player).toMatchObject({ isPlaying: true, playingTrackId: 'a' });
    await panel.playStop();
    expect(store.getState().player).toMatchObject({ isPlaying: false, playingTrackId: '' });
    expect(host.calls.at(-1)?.method).toBe('Stop');
    // Downloaded now: the next Play starts it at once.
    await panel.playStop();
    expect(host.calls.at(-1)?.method).toBe('Play');
  });

  // What the screen shows once b plays: a search that hides it, other rows
  // after All Tracks forgot the list, another playlist chosen.
  it.each([
    ['a search leaves no rows', [setFilteredPlaylist([])]],
    ['a search shows other rows', [setPlaybackPlaylist([]), setFilteredPlaylist([track('x'), track('y')])]],
    ['another playlist is shown', [setSelectedPlaylist({ id: 'q', name: 'Q', playlistTracks: [] }), setPlaybackPlaylist([track('q')])]],
  ])('Next and Previous step through the list b was started from when %s', async (_, shown) => {
    const tracks = [track('a'), track('b'), track('c')];
    const { store, list, panel, plays } = setup({ filteredPlaylist: tracks });
    await list.handlePlayPause(tracks[1], tracks);
    for (const action of shown) store.dispatch(action);
    await panel.playNextTrack();
    await panel.playNextTrack();
    await panel.playPreviousTrack();
    await panel.playPreviousTrack();
    expect(plays()).toEqual(['b', 'c', 'a', 'c', 'b']);
    expect(store.getState().player.currentTrack.trackId).toBe('b');
  });

  it('Next onto a track that is not here downloads it under one toast that follows it to the end', async () => {
    const tracks = [track('a'), track('b', { downloaded: false })];
    const { host, panel, plays, toasts } = setup(
      { filteredPlaylist: tracks, currentTrack: tracks[0], isPlaying: true, playingTrackId: 'a' },
      {
        GetTrack: (id) => ({ trackId: id, downloaded: host.callsOf('DownloadTrack').length > 0 }),
        DownloadTrack: () => {
          for (const progress of [40, 100]) host.deliver('download_progress_b', { progress });
        },
      },
    );
    await panel.playNextTrack();
    expect(plays()).toEqual(['b']);
    expect(toasts.map((t) => t.message)).toEqual([
      'b "Song b" starts',
      'b 40%',
      'b 100%',
      'b done',
    ]);
    expect(host.subscriberCount('download_progress_b')).toBe(0);
  });

  it('while the server is away, Next and Previous step over the tracks that are not on this computer', async () => {
    const tracks = [
      track('a'),
      track('b', { downloaded: false }),
      track('c', { downloaded: false, localOnly: true }),
      track('d', { downloaded: false }),
    ];
    const { store, panel, plays, host } = setup({ filteredPlaylist: tracks, currentTrack: tracks[0] });
    store.dispatch(serverReachChanged('unreachable'));
    await panel.playNextTrack();
    await panel.playNextTrack();
    await panel.playPreviousTrack();
    expect(plays()).toEqual(['c', 'a', 'c']);
    expect(host.callsOf('DownloadTrack')).toEqual([]);
  });

  it('does nothing with an empty list', async () => {
    const { panel, host } = setup();
    await panel.playStop();
    await panel.playNextTrack();
    await panel.playPreviousTrack();
    expect(host.calls).toEqual([]);
  });
});

// A promise the test settles when it chooses, so answers arrive out of order.
function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe('starts that overlap', () => {
  it('a slow download ending after another track started does not replace it', async () => {
    const slow = track('a', { downloaded: false });
    const ready = track('b');
    const download = deferred();
    const { store, list, plays } = setup({ filteredPlaylist: [slow, ready] }, { DownloadTrack: () => download.promise });
    const first = list.handlePlayPause(slow, [slow, ready]);
    await list.handlePlayPause(ready, [slow, ready]);
    download.resolve();
    await first;
    expect(plays()).toEqual(['b']);
    expect(store.getState().player).toMatchObject({ isPlaying: true, playingTrackId: 'b' });
    expect(store.getState().player.currentTrack.trackId).toBe('b');
    // The overtaken download still lands on its row.
    expect(store.getState().player.filteredPlaylist[0]).toMatchObject({ downloaded: true, isDownloading: false });
  });

  it.each([
    { press: 'Next', expected: ['c'], playing: true },
    { press: 'Stop', expected: [], playing: false },
  ] as const)('a row whose download ends after $press on the panel does not play', async ({ press, expected, playing }) => {
    const tracks = [track('b'), track('a', { downloaded: false }), track('c')];
    const download = deferred();
    const { host, list, panel, plays, store } = setup(
      { filteredPlaylist: tracks, currentTrack: tracks[0], isPlaying: true, playingTrackId: 'b' },
      { DownloadTrack: () => download.promise },
    );
    const clicked = list.handlePlayPause(tracks[1], tracks);
    await vi.waitFor(() => expect(host.callsOf('DownloadTrack')).toHaveLength(1));
    // Next steps from the panel's track, b, past the row still downloading.
    store.dispatch({ type: 'player/setPlaybackPlaylist', payload: [tracks[0], tracks[2]] });
    await (press === 'Next' ? panel.playNextTrack() : panel.stop());
    download.resolve();
    await clicked;
    expect(plays()).toEqual(expected);
    expect(store.getState().player.isPlaying).toBe(playing);
  });

  it('the space bar during a row download downloads nothing more and plays the track once', async () => {
    const slow = track('a', { downloaded: false });
    const download = deferred();
    let downloaded = false;
    const { host, list, panel, plays, store } = setup(
      { filteredPlaylist: [slow] },
      { DownloadTrack: () => download.promise, GetTrack: (id) => ({ trackId: id, downloaded }) },
    );
    const clicked = list.handlePlayPause(slow, [slow]);
    const pressed = panel.playStop();
    await vi.waitFor(() => expect(host.callsOf('GetTrack').length).toBeGreaterThan(0));
    downloaded = true;
    download.resolve();
    await Promise.all([clicked, pressed]);
    expect(host.callsOf('DownloadTrack')).toHaveLength(1);
    expect(plays()).toEqual(['a']);
    expect(store.getState().player).toMatchObject({ isPlaying: true, playingTrackId: 'a' });
  });

  it('Play Playlist takes a downloaded playlist track as downloaded though the catalogue page still says not', async () => {
    const onPage = track('a', { downloaded: false, downloadProgress: 0 });
    const inPlaylist = track('a', { downloaded: true });
    const { host, list, plays } = setup({ filteredPlaylist: [onPage] });
    await list.downloadAndPlayTrack(inPlaylist, [inPlaylist], 0);
    expect(host.callsOf('DownloadTrack')).toEqual([]);
    expect(plays()).toEqual(['a']);
  });

  it.each([
    ['the download', { DownloadTrack: () => Promise.reject(new Error('disk full')) }],
    ['GetTrack after it', { GetTrack: () => Promise.reject(new Error('no such file')) }],
    ['Play', { Play: () => Promise.reject(new Error('no device')) }],
  ])('the panel leaves "Downloading..." when %s fails', async (_, answers) => {
    const current = track('a', { downloaded: false });
    const { list, store } = setup({ filteredPlaylist: [current], currentTrack: current }, answers);
    await list.handlePlayPause(current, [current]);
    expect(store.getState().player.currentTrack.isDownloading).toBe(false);
    expect(store.getState().player.filteredPlaylist[0].isDownloading).toBe(false);
  });
});
