import { afterEach, describe, expect, it, vi } from 'vitest';
import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'react-toastify';
import type { Playlist, Track } from '../../bridge/types';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { fakeServer } from '../../test/fakeServer';
import { renderWithProviders } from '../../test/renderWithProviders';
import { initialUIState } from '../../ui/uiSlice';
import type { RootState } from '../../app/store';
import { initialPlayerState } from '../player/playerSlice';
import { AddToPlaylistDialog } from './AddToPlaylistDialog';
import { CreatePlaylistDialog } from './CreatePlaylistDialog';
import { PlaylistsPanel } from './PlaylistsPanel';

afterEach(() => void vi.restoreAllMocks());

const road: Playlist = { id: 'p1', name: 'Road', playlistTracks: [{ trackId: 'a', order: 4 }] };
const quiet: Playlist = { id: 'p2', name: 'Quiet', playlistTracks: [] };

function showPanel(routes: Parameters<typeof fakeServer>[0] = {}) {
  installHost(standardAnswers());
  localStorage.setItem('accessToken', 'tok');
  const server = fakeServer({ 'GET /api/playlists': () => ({ body: { playlists: [road, quiet] } }), ...routes });
  const view = renderWithProviders(
    <>
      <PlaylistsPanel />
      <CreatePlaylistDialog />
    </>,
  );
  return { server, ...view };
}

const entryOf = async (name: string) => (await screen.findByText(name)).closest('li') as HTMLElement;

async function chooseFromMenu(name: string, item: string) {
  await userEvent.click(within(await entryOf(name)).getByRole('button', { name: `Playlist options for ${name}` }));
  await userEvent.click(await screen.findByRole('menuitem', { name: item }));
}

describe('playlists panel', () => {
  it('lists the playlists with their counts, an empty one saying so once', async () => {
    showPanel();
    expect(within(await entryOf('Road')).getByText('1 track')).toBeTruthy();
    const empty = await entryOf('Quiet');
    expect(within(empty).getByText('Empty')).toBeTruthy();
    expect(empty.textContent?.match(/empty/gi)).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Library options' })).toBeTruthy();
  });

  it('shows that there are none, and a failed listing in the error box', async () => {
    showPanel({ 'GET /api/playlists': () => ({ status: 500, body: { Msg: 'database down' } }) });
    expect(await screen.findByText('database down')).toBeTruthy();
    expect(screen.getByText('No playlists found')).toBeTruthy();
  });

  it('renames only to a name with text in it', async () => {
    const { server, store } = showPanel({
      'PATCH /api/playlist/p1': (request) => ({ body: { id: 'p1', name: (request.body as { name: string }).name } }),
    });
    await chooseFromMenu('Road', 'Rename Playlist');
    const field = screen.getByRole('textbox', { name: 'Playlist name' });
    await userEvent.clear(field);
    await userEvent.type(field, '   ');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(server.requests.filter((request) => request.method === 'PATCH')).toHaveLength(0);
    expect(screen.getByRole('textbox', { name: 'Playlist name' })).toBeTruthy();

    await userEvent.type(field, ' Night drive ');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Night drive')).toBeTruthy();
    expect(server.requests.at(-1)).toMatchObject({ method: 'PATCH', body: { name: 'Night drive' } });
    // The answer names no tracks; the entry keeps counting its own.
    expect(store.getState().playlist.userPlaylists[0].playlistTracks).toHaveLength(1);
  });

  it('deletes only after confirming, and its backdrop does not confirm or close', async () => {
    const { server } = showPanel({ 'DELETE /api/playlist/p2': () => ({ body: { success: true } }) });
    await chooseFromMenu('Quiet', 'Delete Playlist');
    expect(screen.getByText('Are you sure you want to delete this playlist? This action cannot be undone.')).toBeTruthy();
    await userEvent.pointer({ keys: '[MouseLeft]', target: document.querySelector('.modal-backdrop') as HTMLElement });
    expect(screen.getByRole('dialog', { name: 'Delete Playlist' })).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByText('Quiet')).toBeNull());
    expect(server.requests.at(-1)).toMatchObject({ method: 'DELETE' });
  });

  it('creates a playlist from the dialog; Escape forgets the name, the backdrop keeps it', async () => {
    const { server, store } = showPanel({
      'POST /api/playlist': (request) => ({ body: { id: 'p3', name: (request.body as { name: string }).name } }),
    });
    const open = async () => userEvent.click(await screen.findByRole('button', { name: 'New Playlist' }));
    await open();
    expect(screen.getByRole('button', { name: 'Create' }).hasAttribute('disabled')).toBe(true);
    await userEvent.type(screen.getByPlaceholderText('Playlist name'), 'Keep');
    await userEvent.pointer({ keys: '[MouseLeft]', target: document.querySelector('.modal-backdrop') as HTMLElement });
    await waitFor(() => expect(store.getState().UI.showCreatePlaylistModal).toBe(false));
    await open();
    expect((screen.getByPlaceholderText('Playlist name') as HTMLInputElement).value).toBe('Keep');
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(store.getState().UI.showCreatePlaylistModal).toBe(false));
    await open();
    expect((screen.getByPlaceholderText('Playlist name') as HTMLInputElement).value).toBe('');
    await userEvent.type(screen.getByPlaceholderText('Playlist name'), 'Morning{Enter}');
    expect(await screen.findByText('Morning')).toBeTruthy();
    expect(server.requests.at(-1)).toMatchObject({ method: 'POST', body: { name: 'Morning' } });
    expect(store.getState().UI.showCreatePlaylistModal).toBe(false);
  });
});

describe('what plays and what is shown', () => {
  const alpha: Track = { trackId: 'a', trackName: 'Alpha', trackAuthor: 'Ann', fileNamesSorted: [['a.ogg']] };

  function showWith(startedFrom: RootState['player']['startedFrom']) {
    installHost(standardAnswers({ GetLocalTracks: () => ({ items: [alpha], error: null }) }));
    localStorage.setItem('accessToken', 'tok');
    fakeServer({ 'GET /api/playlists': () => ({ body: { playlists: [road, quiet] } }) });
    return renderWithProviders(<PlaylistsPanel />, {
      player: { ...initialPlayerState, isPlaying: true, playingTrackId: 'a', playbackPlaylist: [alpha], startedFrom },
    });
  }

  // Road holds the playing track, and so does the library it was started from.
  it.each([
    ['the library', { kind: 'library' }, []],
    ['Road', { kind: 'playlist', playlistId: 'p1' }, ['Road']],
    ['Quiet', { kind: 'playlist', playlistId: 'p2' }, ['Quiet']],
  ] as const)('a track started from %s marks %j as playing', async (_, origin, marked) => {
    showWith({ origin, tracks: [alpha] });
    await entryOf('Quiet');
    const playing = screen.queryAllByRole('img', { name: 'Playing' }).map((mark) => mark.closest('li')?.textContent);
    expect(playing).toEqual(marked.map((name) => expect.stringContaining(name)));
  });

  it('Local Tracks is an entry of its own, highlighted in place of All Tracks while its tracks are shown', async () => {
    const { store } = showWith(null);
    const current = () => screen.getAllByRole('button', { current: true }).map((button) => button.textContent);
    await entryOf('Road');
    expect(current()).toEqual(['All TracksLibrary']);
    await userEvent.click(screen.getByRole('button', { name: /Local Tracks/ }));
    await waitFor(() => expect(store.getState().player.isLocalTracksMode).toBe(true));
    expect(current()).toEqual(['Local TracksOn this computer']);
    expect(store.getState().player.filteredPlaylist.map((track) => track.trackId)).toEqual(['a']);
  });
});

describe('Add to Playlist dialog', () => {
  const track: Track = { trackId: 'a', trackName: 'Alpha', trackAuthor: 'Ann', fileNamesSorted: [] };

  function showDialog(forTrack: Track) {
    const host = installHost(
      standardAnswers({
        GetUserPlaylists: () => ({ playlists: [road, quiet], error: null }),
        AddTrackToPlaylist: (_token, playlistId, trackId, order) => ({ track: { playlistId, trackId, order }, error: null }),
      }),
    );
    localStorage.setItem('accessToken', 'tok');
    const view = renderWithProviders(<AddToPlaylistDialog />, {
      UI: { ...initialUIState, showAddToPlaylistModal: true, addToPlaylistTrack: forTrack },
      playlist: { userPlaylists: [road, quiet], selectedPlaylist: null, isLoading: false, error: null },
    });
    return { host, ...view };
  }

  it('marks playlists that hold the track and adds it at the end of another', async () => {
    const { host, store } = showDialog({ ...track, trackId: 'a' });
    expect(await screen.findByText('Select a playlist to add "Alpha"')).toBeTruthy();
    const added = screen.getByRole('button', { name: /Road/ });
    expect(added.textContent).toContain('Added');
    expect(added.hasAttribute('disabled')).toBe(true);
    await userEvent.click(screen.getByRole('button', { name: /Quiet/ }));
    expect(host.callsOf('AddTrackToPlaylist')).toEqual([['tok', 'p2', 'a', 0]]);
    expect(store.getState().playlist.userPlaylists[1].playlistTracks).toEqual([{ playlistId: 'p2', trackId: 'a', order: 0 }]);
    expect(store.getState().UI.showAddToPlaylistModal).toBe(false);
  });

  it('sends the order after the largest one', async () => {
    const { host } = showDialog({ ...track, trackId: 'z' });
    await userEvent.click(await screen.findByRole('button', { name: /Road/ }));
    expect(host.callsOf('AddTrackToPlaylist')).toEqual([['tok', 'p1', 'z', 5]]);
  });

  it.each([
    ['a local-only track', { ...track, trackId: 'z', localOnly: true }, 'Local-only tracks cannot be added to playlists'],
    ['a track without id', { ...track, trackId: null }, 'Invalid track data'],
  ])('refuses %s', async (_, forTrack, text) => {
    const error = vi.spyOn(toast, 'error');
    const { host } = showDialog(forTrack);
    await userEvent.click(await screen.findByRole('button', { name: /Quiet/ }));
    expect(error).toHaveBeenCalledWith(text);
    expect(host.callsOf('AddTrackToPlaylist')).toHaveLength(0);
  });

  it('lists a playlist made from its own "Create New Playlist" and adds to it', async () => {
    // The back end lists what the server holds; the form adds to it.
    const held: Playlist[] = [];
    const host = installHost(
      standardAnswers({
        GetUserPlaylists: () => ({ playlists: [...held], error: null }),
        AddTrackToPlaylist: (_token, playlistId, trackId, order) => ({ track: { playlistId, trackId, order }, error: null }),
      }),
    );
    fakeServer({
      'POST /api/playlist': (request) => {
        const made = { id: 'p9', name: (request.body as { name: string }).name, playlistTracks: [] };
        held.push(made);
        return { body: made };
      },
    });
    localStorage.setItem('accessToken', 'tok');
    renderWithProviders(
      <>
        <AddToPlaylistDialog />
        <CreatePlaylistDialog />
      </>,
      { UI: { ...initialUIState, showAddToPlaylistModal: true, addToPlaylistTrack: track } },
    );
    expect(await screen.findByText("You don't have any playlists yet.")).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Create New Playlist' }));
    await userEvent.type(await screen.findByPlaceholderText('Playlist name'), 'Morning{Enter}');
    const row = await screen.findByRole('button', { name: /Morning/ });
    expect(row.textContent).toContain('Add');
    await userEvent.click(row);
    expect(host.callsOf('AddTrackToPlaylist')).toEqual([['tok', 'p9', 'a', 0]]);
  });

  it('shows the back end error and stays open', async () => {
    const error = vi.spyOn(toast, 'error');
    const { host, store } = showDialog({ ...track, trackId: 'z' });
    host.answers.AddTrackToPlaylist = () => ({ track: null, error: 'track already in playlist' });
    await userEvent.click(await screen.findByRole('button', { name: /Quiet/ }));
    expect(error).toHaveBeenCalledWith('Error: track already in playlist');
    expect(store.getState().UI.showAddToPlaylistModal).toBe(true);
  });
});

describe('buttons that send a request', () => {
  it.each([
    {
      button: 'Delete',
      route: 'DELETE /api/playlist/p2',
      open: () => chooseFromMenu('Quiet', 'Delete Playlist'),
    },
    {
      button: 'Create',
      route: 'POST /api/playlist',
      open: async () => {
        await userEvent.click(await screen.findByRole('button', { name: 'New Playlist' }));
        await userEvent.type(screen.getByPlaceholderText('Playlist name'), 'Twice');
      },
    },
  ])('$button ignores a second click while the first is on its way', async ({ button, route, open }) => {
    let release: () => void = () => {};
    const answered = new Promise<void>((resolve) => (release = resolve));
    const { server } = showPanel({ [route]: async () => (await answered, { body: { success: true, id: 'p9', name: 'Twice' } }) });
    await open();
    await userEvent.dblClick(screen.getByRole('button', { name: button }));
    release();
    const [method, path] = route.split(' ');
    await waitFor(() => expect(server.requests.filter((r) => r.method === method && r.url.endsWith(path))).toHaveLength(1));
    expect(server.requests.filter((r) => r.method === method && r.url.endsWith(path))).toHaveLength(1);
  });
});
