import { afterEach, describe, expect, it, vi } from 'vitest';
import { toast } from 'react-toastify';
import type { Playlist, PlaylistTrack, Track } from '../../bridge/types';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { fakeServer } from '../../test/fakeServer';
import { makeTestStore } from '../../test/renderWithProviders';
import { setUnauthorizedHandler } from '../../api/authClient';
import { makeStore, type AppThunk } from '../../app/store';
import { setIsLoading } from '../player/playerSlice';
import { initialPlaylistState } from './playlistSlice';
import {
  createPlaylist,
  entryAsTrack,
  loadPlaylists,
  nextOrder,
  playPlaylist,
  refreshLibrary,
  selectPlaylist,
  showLocalTracks,
} from './playlistThunks';

const entry = (trackId: string, order: number, details?: Partial<Track>): PlaylistTrack => ({
  trackId,
  order,
  details: details ? ({ trackId, trackName: `Song ${trackId}`, trackAuthor: 'Ann', fileNamesSorted: [], ...details } as Track) : undefined,
});
const playlist = (tracks: PlaylistTrack[], id = 'p1'): Playlist => ({ id, name: 'Road', playlistTracks: tracks });

afterEach(() => void vi.restoreAllMocks());

describe('playlist rules', () => {
  it.each([
    ['an empty playlist', [], 0],
    ['largest order 4', [entry('a', 4), entry('b', 1)], 5],
    ['orders out of sequence', [entry('a', 2), entry('b', 9), entry('c', 0)], 10],
  ])('adds after %s with the next order', (_, tracks, order) => {
    expect(nextOrder(playlist(tracks))).toBe(order);
  });

  it('names an entry without details after its id, by an unknown artist, with a placeholder level', () => {
    expect(entryAsTrack(entry('t7', 0))).toMatchObject({
      trackId: 't7',
      trackName: 'Track t7',
      trackAuthor: 'Unknown Artist',
      fileNamesSorted: [['mock_file.mp3']],
      downloaded: false,
    });
  });

});

describe('selecting a playlist', () => {
  it('lists its tracks by order with their downloaded state and keeps its name', async () => {
    installHost(standardAnswers({ CheckFileExistsInDataDir: (name) => name === 'b.zevra' }));
    fakeServer({
      'GET /api/playlist/p1/tracks': () => ({
        body: {
          playlistId: 'p1',
          tracks: [
            { trackId: 'a', order: 3, trackName: 'Alpha', trackAuthor: 'Ann', aiGenerated: true },
            { trackId: 'b', order: 1, trackName: 'Beta', trackAuthor: 'Bo' },
          ],
        },
      }),
    });
    const store = makeTestStore();
    await store.dispatch(selectPlaylist(playlist([], 'p1')));
    const { selectedPlaylist } = store.getState().playlist;
    expect(selectedPlaylist?.name).toBe('Road');
    expect(selectedPlaylist?.playlistTracks[0].details).toMatchObject({ isAIGenerated: true, downloaded: false });
    expect(
      store.getState().player.playbackPlaylist.map(({ trackId, trackName, downloaded }) => [trackId, trackName, downloaded]),
    ).toEqual([
      ['b', 'Beta', true],
      ['a', 'Alpha', false],
    ]);
  });
});

describe('playing a playlist', () => {
  it('downloads the first track under one toast that follows it, then starts it with every track in its real state', async () => {
    const downloaded = new Set(['c']);
    const host = installHost(
      standardAnswers({
        GetTrack: (id) => {
          if (!downloaded.has(String(id))) throw new Error('not in the data folder');
          return { trackId: id, trackName: `File ${id}`, trackAuthor: 'X', fileNamesSorted: [['s.mp3']], downloaded: true };
        },
        DownloadTrack: (_token, id) => {
          host.deliver(`download_progress_${id}`, { progress: 40 });
          host.deliver(`download_progress_${id}`, { progress: 100 });
          downloaded.add(String(id));
        },
        GetUserPlaylists: () => ({ playlists: [], error: null }),
      }),
    );
    fakeServer({ 'GET /api/playlists': () => ({ body: { playlists: [] } }) });
    localStorage.setItem('accessToken', 'tok');
    const store = makeTestStore({ playlist: { ...initialPlaylistState } });
    const info = vi.spyOn(toast, 'info');
    const success = vi.spyOn(toast, 'success');
    const update = vi.spyOn(toast, 'update');
    // No toast container here: the toast counts as shown once it was.
    vi.spyOn(toast, 'isActive').mockImplementation(() => info.mock.calls.length > 0);
    const start = vi.fn();
    await store.dispatch(playPlaylist(playlist([entry('c', 2, {}), entry('a', 0, {}), entry('b', 1)]), start));

    expect(info.mock.calls).toEqual([['Downloading "Song a"…', expect.objectContaining({ toastId: 'download-a' })]]);
    expect(success).not.toHaveBeenCalled();
    expect(update.mock.calls.map(([id, options]) => [id, options?.render])).toEqual([
      ['download-a', 'Downloading "Song a"… 40%'],
      ['download-a', 'Downloading "Song a"… 100%'],
      ['download-a', 'Downloaded "Song a"'],
    ]);

    expect(host.callsOf('DownloadTrack')).toEqual([['tok', 'a']]);
    expect(host.subscriberCount('download_progress_a')).toBe(0);
    expect(start).toHaveBeenCalledTimes(1);
    const [first, list] = start.mock.calls[0] as [Track, Track[]];
    expect(first.trackId).toBe('a');
    expect(list.map(({ trackId, downloaded, fileNamesSorted }) => [trackId, downloaded, fileNamesSorted])).toEqual([
      ['a', true, [['s.mp3']]],
      // b has no details and no file: nothing to play it from, so it is left out.
      ['c', true, [['s.mp3']]],
    ]);
  });

  it.each([
    ['no entries', playlist([]), 'No tracks in this playlist to play'],
    ['a first entry without an id', playlist([{ trackId: '', order: 0 }]), 'First track has no valid ID'],
  ])('refuses %s', async (_, target, text) => {
    installHost(standardAnswers());
    const error = vi.spyOn(toast, 'error');
    const start = vi.fn();
    await makeTestStore().dispatch(playPlaylist(target, start));
    expect(error).toHaveBeenCalledWith(text);
    expect(start).not.toHaveBeenCalled();
  });

  it('does not start when the first track cannot be downloaded', async () => {
    installHost(
      standardAnswers({
        GetTrack: () => {
          throw new Error('missing');
        },
        DownloadTrack: () => {
          throw new Error('disk full');
        },
      }),
    );
    const error = vi.spyOn(toast, 'error');
    const start = vi.fn();
    await makeTestStore().dispatch(playPlaylist(playlist([entry('a', 0, {})]), start));
    expect(error.mock.calls.map(([text]) => text)).toEqual([
      'Failed to download "Song a": disk full',
      'Could not download first track',
    ]);
    expect(start).not.toHaveBeenCalled();
  });
});

describe('a refused token', () => {
  const refused = () => ({ status: 401, body: { Msg: 'token expired' } });

  it.each<[string, () => AppThunk<Promise<unknown>>, string | null]>([
    ['listing the playlists', () => loadPlaylists(), 'Unauthorized'],
    ['creating a playlist', () => createPlaylist('Road'), 'Unauthorized'],
    ['selecting a playlist', () => selectPlaylist(playlist([], 'p1')), null],
    ['refreshing the library', () => refreshLibrary(), null],
    ['showing the local tracks', () => showLocalTracks(), null],
  ])('while %s forgets the token and shows the sign-in page', async (_, thunk, storedError) => {
    // Without the client's own forced sign-out, so only the playlist code can do it.
    setUnauthorizedHandler(() => {});
    installHost(standardAnswers({ GetLocalTracks: () => ({ items: null, error: 'Unauthorized' }) }));
    fakeServer({
      'GET /api/playlists': refused,
      'POST /api/playlist': refused,
      'GET /api/playlist/p1/tracks': refused,
      'POST /api/tracks': refused,
    });
    localStorage.setItem('accessToken', 'stale');
    const store = makeStore({ page: { currentPage: 'index' } });
    store.dispatch(setIsLoading(false));
    const success = vi.spyOn(toast, 'success');

    await store.dispatch(thunk());

    expect(localStorage.getItem('accessToken')).toBeNull();
    expect(store.getState().page.currentPage).toBe('login');
    expect(store.getState().playlist.error).toBe(storedError);
    expect(store.getState().player.isLoading).toBe(false);
    expect(store.getState().playlist.isLoading).toBe(false);
    expect(success).not.toHaveBeenCalled();
  });
});
