import { act, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { RootState } from '../../app/store';
import type { Track } from '../../bridge/bridge';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { makeTestStore, renderWithProviders } from '../../test/renderWithProviders';
import { initialConfigState } from '../../api/configSlice';
import { PlayerPanel } from './PlayerPanel';
import { type MediaEvent, selectNowPlaying, useNowPlayingReport } from './mediaControls';
import { initialPlayerState, placeholderTrack, setCurrentLevel, setIsPlaying, setPlayingTrackID } from './playerSlice';

const kImageServer = 'http://127.0.0.1:45678';

function track(id: string, fields: Partial<Track> = {}): Track {
  return {
    trackId: id,
    trackName: `Song ${id}`,
    trackAuthor: `Author ${id}`,
    fileNamesSorted: [['a.ogg'], ['b.ogg']],
    coverSrc: `https://covers.test/${id}.jpg`,
    downloaded: true,
    ...fields,
  };
}

function state(player: Partial<RootState['player']>): Partial<RootState> {
  return {
    player: { ...initialPlayerState, ...player },
    config: { ...initialConfigState, imageServerURL: kImageServer },
  };
}

describe('what the desktop is told', () => {
  const list = [track('a'), track('b')];
  it.each([
    {
      name: 'nothing shown and nothing to play',
      player: { currentTrack: placeholderTrack, filteredPlaylist: [] },
      expected: { trackId: '', name: '', author: '', coverURL: '', isPlaying: false, canPlay: false },
    },
    {
      name: 'a downloaded track playing, cover from the local image service',
      player: { currentTrack: list[0], filteredPlaylist: list, isPlaying: true, playingTrackId: 'a' },
      expected: {
        trackId: 'a',
        name: 'Song a',
        author: 'Author a',
        coverURL: `${kImageServer}/track/a/cover.jpg`,
        isPlaying: true,
        canPlay: true,
      },
    },
    {
      name: 'the shown track is not the one playing',
      player: { currentTrack: list[0], filteredPlaylist: list, isPlaying: true, playingTrackId: 'b' },
      expected: { trackId: 'a', isPlaying: false },
    },
    {
      name: 'a track not on this machine keeps the catalogue cover; the playback list counts',
      player: { currentTrack: track('c', { downloaded: false }), playbackPlaylist: list },
      expected: { trackId: 'c', coverURL: 'https://covers.test/c.jpg', isPlaying: false, canPlay: true },
    },
  ])('$name', ({ player, expected }) => {
    const store = makeTestStore(state(player));
    expect(selectNowPlaying(store.getState())).toMatchObject(expected);
  });

  it('is told once per change of what it shows, not on every store change', async () => {
    const host = installHost(standardAnswers());
    function Reporter() {
      useNowPlayingReport();
      return null;
    }
    const { store } = renderWithProviders(<Reporter />, state({ currentTrack: list[0], filteredPlaylist: list }));
    await waitFor(() => expect(host.callsOf('SetNowPlaying')).toHaveLength(1));
    expect(host.callsOf('SetNowPlaying')[0][0]).toMatchObject({ trackId: 'a', isPlaying: false });

    act(() => {
      store.dispatch(setPlayingTrackID('a'));
      store.dispatch(setIsPlaying(true));
    });
    act(() => store.dispatch(setCurrentLevel(2)));
    await waitFor(() => expect(host.callsOf('SetNowPlaying')).toHaveLength(2));
    expect(host.callsOf('SetNowPlaying')[1][0]).toMatchObject({ trackId: 'a', isPlaying: true });
    act(() => store.dispatch(setCurrentLevel(3)));
    expect(host.callsOf('SetNowPlaying')).toHaveLength(2);
  });
});

describe('desktop commands', () => {
  const list = [track('a'), track('b'), track('c')];

  // The panel asks the back end what plays when it appears; its answer agrees
  // with the state the test starts from, and is in before any command.
  async function setup(player: Partial<RootState['player']>) {
    const host = installHost(
      standardAnswers({
        GetStatus: () => ({ isPlaying: !!player.isPlaying, currentTrackId: player.currentTrack?.trackId ?? '' }),
        GetTrack: (id) => ({ trackId: id, downloaded: true }),
        Play: () => null,
        Stop: () => null,
      }),
    );
    localStorage.setItem('accessToken', 'token');
    const rendered = renderWithProviders(<PlayerPanel />, state({ filteredPlaylist: list, ...player }));
    await waitFor(() => expect(host.callsOf('GetStatus')).toHaveLength(1));
    await act(async () => {});
    return { host, ...rendered };
  }

  const playingA = { currentTrack: list[0], isPlaying: true, playingTrackId: 'a' };
  const stoppedB = { currentTrack: list[1], isPlaying: false, playingTrackId: '' };
  it.each<{ event: MediaEvent; player: Partial<RootState['player']>; plays?: string; stops: boolean; playing: boolean }>([
    { event: 'media:next', player: playingA, plays: 'b', stops: false, playing: true },
    { event: 'media:previous', player: playingA, plays: 'c', stops: false, playing: true },
    { event: 'media:playPause', player: playingA, stops: true, playing: false },
    { event: 'media:playPause', player: stoppedB, plays: 'b', stops: false, playing: true },
    { event: 'media:play', player: stoppedB, plays: 'b', stops: false, playing: true },
    { event: 'media:stop', player: playingA, stops: true, playing: false },
  ])('$event from $player.currentTrack.trackId (playing: $player.isPlaying)', async ({ event, player, plays, stops, playing }) => {
    const { host, store } = await setup(player);
    act(() => host.deliver(event));
    await waitFor(() => expect(store.getState().player.isPlaying).toBe(playing));
    if (plays) {
      await waitFor(() => expect(host.callsOf('Play').map((args) => args[0])).toEqual([plays]));
      expect(store.getState().player).toMatchObject({ playingTrackId: plays, currentTrack: { trackId: plays } });
    } else {
      expect(host.callsOf('Play')).toEqual([]);
    }
    expect(host.callsOf('Stop')).toHaveLength(stops ? 1 : 0);
  });

  it('leaves playback alone when told to play what plays, or to stop what is stopped', async () => {
    const playing = await setup(playingA);
    act(() => playing.host.deliver('media:play'));
    // A later command shows the earlier one has been handled.
    act(() => playing.host.deliver('media:next'));
    await waitFor(() => expect(playing.host.callsOf('Play')).toHaveLength(1));
    expect(playing.host.callsOf('Play')[0][0]).toBe('b');
    expect(playing.host.callsOf('Stop')).toEqual([]);
    playing.unmount();

    const stopped = await setup(stoppedB);
    act(() => stopped.host.deliver('media:stop'));
    act(() => stopped.host.deliver('media:next'));
    await waitFor(() => expect(stopped.host.callsOf('Play')).toHaveLength(1));
    expect(stopped.host.callsOf('Play')[0][0]).toBe('c');
    expect(stopped.host.callsOf('Stop')).toEqual([]);
  });

  it('stops following commands once the panel is gone', async () => {
    const { host, unmount } = await setup(playingA);
    for (const event of ['media:next', 'media:playPause'] as const) expect(host.subscriberCount(event)).toBe(1);
    unmount();
    for (const event of ['media:next', 'media:playPause'] as const) expect(host.subscriberCount(event)).toBe(0);
  });
});
