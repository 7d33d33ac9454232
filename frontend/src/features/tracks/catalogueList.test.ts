import { describe, expect, it } from 'vitest';
import type { Track } from '../../bridge/types';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { fakeServer, type SentRequest } from '../../test/fakeServer';
import { makeTestStore } from '../../test/renderWithProviders';
import { setReportedAddresses } from '../../api/baseUrl';
import { setCurrentTrack, setIsPlaying, setPlayingTrackID } from '../player/playerSlice';
import { setSelectedPlaylist } from '../playlists/playlistSlice';
import { refreshLibrary, showAllTracks, showLocalTracks } from '../playlists/playlistThunks';
import { refreshLibrary as refreshAfterConversion } from '../conversions/conversionThunks';
import { kDefaultFilters } from './catalogueQuery';
import { catalogueListOf } from './catalogueList';

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((ok) => (resolve = ok));
  return { promise, resolve };
}

const page = (offset: number, count = 50) =>
  Array.from({ length: count }, (_, i) => ({ trackId: `t${offset + i}`, trackName: `Song ${offset + i}` }) as Track);

// A catalogue of 1000 tracks behind POST /api/tracks, each answer held until
// the test releases it when `hold` is set.
function setup() {
  installHost(
    standardAnswers({
      CheckFileExistsInDataDir: () => false,
      GetLocalTracks: () => ({ items: [{ trackId: 'local1', trackName: 'Mine' }], error: null }),
    }),
  );
  setReportedAddresses({ serverURL: 'http://api.test' });
  localStorage.setItem('accessToken', 'token');
  const held: { request: SentRequest; release: () => void }[] = [];
  let hold = false;
  const server = fakeServer({
    'POST /api/tracks': async (request) => {
      const { offset } = request.body as { offset: number };
      const reply = { body: { playlist: page(offset) } };
      if (!hold) return reply;
      const gate = deferred<void>();
      held.push({ request, release: () => gate.resolve() });
      await gate.promise;
      return reply;
    },
  });
  const store = makeTestStore();
  const pager = catalogueListOf(store.dispatch, store.getState);
  const offsets = () => server.requests.filter((r) => r.url.endsWith('/api/tracks')).map((r) => (r.body as { offset: number }).offset);
  return { store, pager, held, offsets, holdAnswers: (value: boolean) => (hold = value) };
}

describe('the list owner', () => {
  it.each([
    ['Refresh Library', refreshLibrary],
    ['All Tracks', showAllTracks],
    ["a conversion's refresh", refreshAfterConversion],
  ])('after %s the next scroll asks for offset 50, with the filters the header shows', async (_, refresh) => {
    const { store, pager, offsets } = setup();
    const filters = { ...kDefaultFilters, genre: 'Ambient' as const };
    pager.filtersChanged(filters);
    await pager.refresh();
    for (let i = 0; i < 3; ++i) {
      pager.loadMore();
      await expect.poll(() => pager.state().isFetchingMore).toBe(false);
    }
    expect(pager.state().offset).toBe(200);
    await store.dispatch(refresh());
    pager.loadMore();
    await expect.poll(() => pager.state().offset).toBe(100);
    expect(offsets()).toEqual([0, 50, 100, 150, 0, 50]);
    expect(pager.state().filters).toEqual(filters);
    expect(store.getState().player.filteredPlaylist).toHaveLength(100);
  });

  it('Refresh Library keeps the chosen playlist and the playing track', async () => {
    const { store, pager } = setup();
    await pager.refresh();
    const chosen = { id: 'p1', name: 'Road', playlistTracks: [] };
    store.dispatch(setSelectedPlaylist(chosen));
    const playing = { trackId: 'x', trackName: 'Playing' } as Track;
    store.dispatch(setCurrentTrack(playing));
    store.dispatch(setPlayingTrackID('x'));
    store.dispatch(setIsPlaying(true));
    await store.dispatch(refreshLibrary());
    expect(store.getState().playlist.selectedPlaylist?.id).toBe('p1');
    expect(store.getState().player.currentTrack.trackId).toBe('x');
  });

  it('a catalogue answer arriving after Local Tracks was picked leaves the local list', async () => {
    const { store, pager, held, holdAnswers } = setup();
    holdAnswers(true);
    const inFlight = pager.refresh();
    await expect.poll(() => held.length).toBe(1);
    await store.dispatch(showLocalTracks());
    held[0].release();
    await inFlight;
    expect(store.getState().player.isLocalTracksMode).toBe(true);
    expect(store.getState().player.filteredPlaylist.map((t) => t.trackId)).toEqual(['local1']);
    expect(store.getState().player.isLoading).toBe(false);
  });

  it('leaving Local Tracks asks the catalogue once', async () => {
    const { store, offsets } = setup();
    await store.dispatch(showLocalTracks());
    await store.dispatch(showAllTracks());
    expect(offsets()).toEqual([0]);
    expect(store.getState().player.isLocalTracksMode).toBe(false);
    expect(store.getState().player.filteredPlaylist[0].trackId).toBe('t0');
  });
});
