// What the centre list shows: the chosen playlist's tracks under its name,
// or the library (catalogue, local tracks) with its search and filters. A
// playlist's name heads only that playlist's tracks.
import type { Playlist, Track } from '../../bridge/types';

export type ListView =
  | { kind: 'library'; tracks: Track[] }
  | { kind: 'playlist'; name: string; tracks: Track[] }
  // The chosen playlist's tracks could not be fetched and none of them is
  // on this computer.
  | { kind: 'playlistUnavailable'; name: string };

export interface ListSources {
  selectedPlaylist: Playlist | null;
  playbackPlaylist: Track[];
  filteredPlaylist: Track[];
  serverUnreachable: boolean;
}

function playlistTrackIds(playlist: Playlist): Set<string> {
  const ids = new Set<string>();
  for (const entry of playlist.playlistTracks ?? []) {
    const id = (entry.details?.trackId as string | null | undefined) || entry.trackId;
    if (id) ids.add(id);
  }
  return ids;
}

export function listView({ selectedPlaylist, playbackPlaylist, filteredPlaylist, serverUnreachable }: ListSources): ListView {
  if (selectedPlaylist === null) return { kind: 'library', tracks: filteredPlaylist };
  const name = selectedPlaylist.name;
  const ids = playlistTrackIds(selectedPlaylist);
  // The playback list is the playlist's when every track of it belongs
  // there; it may be fewer (only those on this computer, while offline).
  if (playbackPlaylist.length > 0 && playbackPlaylist.every((track) => track.trackId !== null && ids.has(track.trackId)))
    return { kind: 'playlist', name, tracks: playbackPlaylist };
  if (ids.size === 0) return { kind: 'playlist', name, tracks: [] };
  if (serverUnreachable) return { kind: 'playlistUnavailable', name };
  // Its tracks are on their way; until then the library stays.
  return { kind: 'library', tracks: filteredPlaylist };
}
