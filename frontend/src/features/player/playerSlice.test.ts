import { describe, expect, it } from 'vitest';
import type { Track } from '../../bridge/types';
import { makeStore } from '../../app/store';
import {
  appendToFilteredPlaylist,
  initialPlayerState,
  playerSlice,
  resetPlayerState,
  setTrackWithColors,
  updateTrackDownloadStatus,
  type DownloadStatusUpdate,
  type PlayerState,
} from './playerSlice';

function track(trackId: string, extra: Partial<Track> = {}): Track {
  return { trackId, trackName: trackId, trackAuthor: 'a', fileNamesSorted: [['s.ogg']], ...extra };
}

const reduce = (state: PlayerState, action: Parameters<typeof playerSlice.reducer>[1]) =>
  playerSlice.reducer(state, action);

describe('appendToFilteredPlaylist', () => {
  it.each([
    ['appends to an empty list', [], [track('a'), track('b')], ['a', 'b']],
    ['skips ids already listed, keeping order', [track('a')], [track('b'), track('a'), track('c')], ['a', 'b', 'c']],
    ['skips a repeat inside the appended list', [], [track('x'), track('x')], ['x']],
    ['appends nothing for an empty list', [track('a')], [], ['a']],
  ])('%s', (_, held, appended, ids) => {
    const state = reduce({ ...initialPlayerState, filteredPlaylist: held }, appendToFilteredPlaylist(appended));
    expect(state.filteredPlaylist.map((entry) => entry.trackId)).toEqual(ids);
  });
});

describe('updateTrackDownloadStatus', () => {
  const before: PlayerState = {
    ...initialPlayerState,
    playbackPlaylist: [track('a', { downloadProgress: 0 }), track('b'), track('a', { downloadProgress: 0 })],
    filteredPlaylist: [track('a', { downloadProgress: 0, downloaded: false })],
    currentTrack: track('a', { downloadProgress: 0, isDownloading: false }),
  };

  it.each<[string, DownloadStatusUpdate, Partial<Track>, Partial<Track>]>([
    [
      'sets the given fields in both lists and the current track',
      { trackId: 'a', isDownloading: true, downloadProgress: 0 },
      { isDownloading: true, downloadProgress: 0 },
      { isDownloading: true, downloadProgress: 0 },
    ],
    [
      'leaves the current track alone on skipCurrentTrack',
      { trackId: 'a', downloadProgress: 40, isDownloading: true, skipCurrentTrack: true },
      { downloadProgress: 40, isDownloading: true },
      { downloadProgress: 0, isDownloading: false },
    ],
    [
      'keeps absent fields unchanged',
      { trackId: 'a', downloaded: true },
      { downloaded: true, downloadProgress: 0 },
      { downloaded: true, downloadProgress: 0, isDownloading: false },
    ],
  ])('%s', (_, update, inLists, inCurrent) => {
    const state = reduce(before, updateTrackDownloadStatus(update));
    for (const entry of [state.playbackPlaylist[0], state.playbackPlaylist[2], state.filteredPlaylist[0]])
      expect(entry).toMatchObject(inLists);
    expect(state.currentTrack).toMatchObject(inCurrent);
    expect(state.playbackPlaylist[1]).toEqual(before.playbackPlaylist[1]);
  });

  it('changes nothing for an unknown track', () => {
    expect(reduce(before, updateTrackDownloadStatus({ trackId: 'zzz', downloaded: true }))).toEqual(before);
  });
});

describe('setTrackWithColors', () => {
  const colorData = { rgb: [200, 10, 30] as [number, number, number], rgbString: 'rgb(200, 10, 30)' };

  it.each<[string, Parameters<typeof setTrackWithColors>[0], Partial<PlayerState>]>([
    ['track only', { track: track('t') }, { currentTrack: track('t'), selectedColor: '#13101A' }],
    [
      'colours only',
      { colorData },
      { selectedColor: 'rgb(200, 10, 30)', selectedColorRGB: [200, 10, 30], currentTrack: initialPlayerState.currentTrack },
    ],
    ['picture only', { backgroundSrc: 'http://img/cover.jpg' }, { backgroundSrc: { backgroundSrc: 'http://img/cover.jpg' } }],
    [
      'all three',
      { track: track('t'), colorData, backgroundSrc: 'c.jpg' },
      { currentTrack: track('t'), selectedColor: 'rgb(200, 10, 30)', backgroundSrc: { backgroundSrc: 'c.jpg' } },
    ],
  ])('%s', (_, payload, expected) => {
    expect(reduce(initialPlayerState, setTrackWithColors(payload))).toMatchObject(expected);
  });

  it('paints the page body in the applied colour, and only when colours are given', () => {
    const store = makeStore();
    document.body.style.backgroundColor = 'rgb(1, 2, 3)';
    store.dispatch(setTrackWithColors({ track: track('t') }));
    expect(document.body.style.backgroundColor).toBe('rgb(1, 2, 3)');
    store.dispatch(setTrackWithColors({ colorData }));
    expect(document.body.style.backgroundColor).toBe('rgb(200, 10, 30)');
  });
});

describe('resetPlayerState', () => {
  it('returns to the initial values but keeps sensitivity, picture and artwork', () => {
    const played: PlayerState = {
      ...initialPlayerState,
      isLoading: false,
      isPlaying: true,
      selectedColor: 'rgb(1, 2, 3)',
      selectedColorRGB: [1, 2, 3],
      playingTrackId: 't',
      playbackPlaylist: [track('t')],
      filteredPlaylist: [track('t')],
      currentTrack: track('t', { coverSrc: 'http://img/t.jpg' }),
      backgroundSrc: { backgroundSrc: 'http://img/t.jpg' },
      accelerationSlope: 0.5,
      decelerationSlope: -0.3,
      reactionTime: 9000,
      currentLevel: 2,
      maxLevel: 3,
      isSettingsModalOpen: true,
      activeSettingsTab: 'sources',
      isLocalTracksMode: true,
    };
    expect(reduce(played, resetPlayerState())).toEqual({
      ...initialPlayerState,
      currentTrack: { ...initialPlayerState.currentTrack, coverSrc: 'http://img/t.jpg' },
      backgroundSrc: { backgroundSrc: 'http://img/t.jpg' },
      accelerationSlope: 0.5,
      decelerationSlope: -0.3,
      reactionTime: 9000,
    });
  });
});
