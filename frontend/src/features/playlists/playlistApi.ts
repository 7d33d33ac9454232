import { authClient } from '../../api/authClient';
import { HttpError } from '../../api/http';
import type { Playlist, PlaylistTrack, Track } from '../../bridge/types';

export const kUnauthorized = 'Unauthorized';

// Failures come back as values; a refused token is "Unauthorized".
export type Outcome<T> = { value: T; error: null } | { value: null; error: string };

function failure(reason: unknown): { value: null; error: string } {
  if (reason instanceof HttpError && reason.status === 401) return { value: null, error: kUnauthorized };
  return { value: null, error: reason instanceof Error ? reason.message : String(reason) };
}

async function attempt<T>(run: () => Promise<T>): Promise<Outcome<T>> {
  try {
    return { value: await run(), error: null };
  } catch (reason) {
    return failure(reason);
  }
}

// One track of a playlist as the tracks route sends it.
export interface PlaylistTrackRecord {
  trackId: string;
  order: number;
  trackName?: string;
  trackAuthor?: string;
  trackDescription?: string;
  genre?: string;
  tempo?: number | string;
  signature?: number[] | string;
  coverSrc?: string;
  aiGenerated?: boolean;
  isImported?: boolean;
  transitionBar?: number;
}

export interface PlaylistTracksResponse {
  playlistId: string;
  tracks: PlaylistTrackRecord[] | null;
}

// The tracks route's answer as the page's playlist record (the name is the
// caller's to keep).
export function playlistFromTracksResponse(response: PlaylistTracksResponse): Playlist {
  return {
    id: response.playlistId,
    name: '',
    playlistTracks: (response.tracks ?? []).map(
      (record): PlaylistTrack => ({
        trackId: record.trackId,
        order: record.order,
        details: {
          trackId: record.trackId,
          trackName: record.trackName ?? '',
          trackAuthor: record.trackAuthor ?? '',
          trackDescription: record.trackDescription,
          genre: record.genre,
          tempo: record.tempo,
          signature: record.signature,
          coverSrc: record.coverSrc,
          isAIGenerated: record.aiGenerated,
          isImported: record.isImported,
          transitionBar: record.transitionBar,
          fileNamesSorted: [],
        },
      }),
    ),
  };
}

export const playlistApi = {
  list: () =>
    attempt(async () => (await authClient.get<{ playlists?: Playlist[] | null }>('/api/playlists')).data?.playlists ?? []),
  create: (name: string) => attempt(async () => (await authClient.post<Playlist>('/api/playlist', { name })).data),
  rename: (id: string, name: string) =>
    attempt(async () => (await authClient.patch<Playlist>(`/api/playlist/${encodeURIComponent(id)}`, { name })).data),
  remove: (id: string) =>
    attempt(async () => {
      await authClient.delete(`/api/playlist/${encodeURIComponent(id)}`);
      return true;
    }),
  tracks: (id: string) =>
    attempt(async () =>
      playlistFromTracksResponse(
        (await authClient.get<PlaylistTracksResponse>(`/api/playlist/${encodeURIComponent(id)}/tracks`)).data,
      ),
    ),
  cataloguePage: (query: { offset: number; limit: number }) =>
    attempt(async () => (await authClient.post<{ playlist?: Track[] | null }>('/api/tracks', query)).data?.playlist ?? []),
};
