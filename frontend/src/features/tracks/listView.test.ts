import { describe, expect, it } from 'vitest';
import type { Playlist, Track } from '../../bridge/types';
import { type ListSources, listView } from './listView';

const track = (trackId: string): Track => ({ trackId, trackName: trackId, trackAuthor: '', fileNamesSorted: [] });
const deepWork: Playlist = {
  id: 'p1',
  name: 'Deep Work',
  playlistTracks: [
    { trackId: 'a', order: 0 },
    { trackId: 'x', order: 1, details: { ...track('b') } },
  ],
};
const empty: Playlist = { id: 'p2', name: 'Nothing Yet', playlistTracks: [] };
const library = [track('a'), track('c')];

const view = (sources: Partial<ListSources>) =>
  listView({
    selectedPlaylist: null,
    playbackPlaylist: [],
    filteredPlaylist: library,
    serverUnreachable: false,
    ...sources,
  });

describe('what the centre list shows', () => {
  it.each<[string, Partial<ListSources>, ReturnType<typeof listView>]>([
    ['no playlist chosen: the library, whatever plays', { playbackPlaylist: [track('z')] }, { kind: 'library', tracks: library }],
    [
      "the chosen playlist's tracks under its name (an entry known by its details' id)",
      { selectedPlaylist: deepWork, playbackPlaylist: [track('a'), track('b')] },
      { kind: 'playlist', name: 'Deep Work', tracks: [track('a'), track('b')] },
    ],
    [
      'only some of them, as offline when only those are on this computer',
      { selectedPlaylist: deepWork, playbackPlaylist: [track('b')], serverUnreachable: true },
      { kind: 'playlist', name: 'Deep Work', tracks: [track('b')] },
    ],
    [
      'a playback list holding a track of another list keeps the name off it',
      { selectedPlaylist: deepWork, playbackPlaylist: [track('a'), track('c')] },
      { kind: 'library', tracks: library },
    ],
    [
      'offline, with the playlist not loaded, it says why instead of heading another list',
      { selectedPlaylist: deepWork, playbackPlaylist: [track('c')], serverUnreachable: true },
      { kind: 'playlistUnavailable', name: 'Deep Work' },
    ],
    [
      'an empty playlist shows as empty even while another list plays',
      { selectedPlaylist: empty, playbackPlaylist: [track('c')] },
      { kind: 'playlist', name: 'Nothing Yet', tracks: [] },
    ],
  ])('%s', (_, sources, expected) => {
    expect(view(sources)).toEqual(expected);
  });
});
