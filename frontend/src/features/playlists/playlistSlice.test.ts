import { describe, expect, it } from 'vitest';
import type { Playlist } from '../../bridge/types';
import {
  addPlaylist,
  addTrackToPlaylist,
  initialPlaylistState,
  playlistSlice,
  removePlaylist,
  resetPlaylistState,
  updatePlaylist,
  type PlaylistState,
} from './playlistSlice';

const entry = (trackId: string, order: number) => ({ trackId, order });
const p1: Playlist = { id: '1', name: 'One', playlistTracks: [entry('a', 0), entry('b', 1)] };
const p2: Playlist = { id: '2', name: 'Two', playlistTracks: [] };
const held: PlaylistState = { ...initialPlaylistState, userPlaylists: [p1, p2], selectedPlaylist: p1, error: 'x' };

describe('playlist actions', () => {
  it.each<[string, Parameters<typeof playlistSlice.reducer>[1], Partial<PlaylistState>]>([
    [
      'addPlaylist appends',
      addPlaylist({ id: '3', name: 'Three', playlistTracks: [] }),
      { userPlaylists: [p1, p2, { id: '3', name: 'Three', playlistTracks: [] }] },
    ],
    [
      'updatePlaylist replaces the entry and the selected one with that id',
      updatePlaylist({ ...p1, name: 'Renamed' }),
      { userPlaylists: [{ ...p1, name: 'Renamed' }, p2], selectedPlaylist: { ...p1, name: 'Renamed' } },
    ],
    [
      'updatePlaylist of another id leaves the selection',
      updatePlaylist({ ...p2, name: 'Renamed' }),
      { userPlaylists: [p1, { ...p2, name: 'Renamed' }], selectedPlaylist: p1 },
    ],
    ['removePlaylist drops it and clears the selection with that id', removePlaylist('1'), { userPlaylists: [p2], selectedPlaylist: null }],
    ['removePlaylist of another id keeps the selection', removePlaylist('2'), { userPlaylists: [p1], selectedPlaylist: p1 }],
    [
      'addTrackToPlaylist appends a new track and refreshes the selection',
      addTrackToPlaylist({ playlistId: '1', track: entry('c', 2) }),
      {
        userPlaylists: [{ ...p1, playlistTracks: [entry('a', 0), entry('b', 1), entry('c', 2)] }, p2],
        selectedPlaylist: { ...p1, playlistTracks: [entry('a', 0), entry('b', 1), entry('c', 2)] },
      },
    ],
    [
      'addTrackToPlaylist replaces an entry with the same trackId',
      addTrackToPlaylist({ playlistId: '1', track: entry('b', 7) }),
      { userPlaylists: [{ ...p1, playlistTracks: [entry('a', 0), entry('b', 7)] }, p2] },
    ],
    [
      'addTrackToPlaylist to an unselected playlist leaves the selection',
      addTrackToPlaylist({ playlistId: '2', track: entry('a', 0) }),
      { userPlaylists: [p1, { ...p2, playlistTracks: [entry('a', 0)] }], selectedPlaylist: p1 },
    ],
    ['resetPlaylistState returns to the initial values', resetPlaylistState(), initialPlaylistState],
  ])('%s', (_, action, expected) => {
    expect(playlistSlice.reducer(held, action)).toMatchObject(expected);
  });
});
