import { toast } from 'react-toastify';
import type { AppDispatch, AppThunk, RootState } from '../../app/store';
import { kAccessTokenKey } from '../../api/authClient';
import { call, downloadProgressEvent, on } from '../../bridge/bridge';
import type { Playlist, PlaylistTrack, Track } from '../../bridge/types';
import {
  setFilteredPlaylist,
  setIsLoading,
  setIsLocalTracksMode,
  setPlaybackPlaylist,
} from '../player/playerSlice';
import { setCurrentPage } from '../../ui/pageSlice';
import { downloadNotice } from '../../ui/notify';
import { cancelCatalogue, kPackageExtension, refreshCatalogue } from '../tracks/catalogueList';
import { probeServer } from '../connection/serverProbe';
import { kUnauthorized, playlistApi } from './playlistApi';
import {
  addPlaylist,
  addTrackToPlaylist,
  removePlaylist,
  setPlaylistError,
  setPlaylistIsLoading,
  setSelectedPlaylist,
  setUserPlaylists,
  updatePlaylist,
} from './playlistSlice';

// The list waits this long before a library switch, so its overlay shows.
export const kLibrarySwitchDelayMs = 300;
// A track the catalogue lists without its stems still passes the check
// that every level holds a file; it is downloaded before it plays.
export const kPlaceholderLevels = [['mock_file.mp3']];

const accessToken = () => localStorage.getItem(kAccessTokenKey) ?? '';
const delay = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const message = (reason: unknown) => (reason instanceof Error ? reason.message : String(reason));

// The token was refused: forget it and show the sign-in page.
function signOutLocally(dispatch: AppDispatch) {
  localStorage.removeItem(kAccessTokenKey);
  dispatch(setCurrentPage('login'));
}

function storeError(dispatch: AppDispatch, error: string) {
  if (error === kUnauthorized) signOutLocally(dispatch);
  dispatch(setPlaylistError(error));
}

// The order that puts a track after every other in the playlist.
export function nextOrder(playlist: Playlist): number {
  const tracks = playlist.playlistTracks ?? [];
  return tracks.length === 0 ? 0 : Math.max(...tracks.map((entry) => entry.order)) + 1;
}

export function entryTrackId(entry: PlaylistTrack): string | undefined {
  return (entry.details?.trackId as string | null | undefined) || entry.trackId || undefined;
}

export function holdsTrack(playlist: Playlist, trackId: string): boolean {
  return (playlist.playlistTracks ?? []).some((entry) => entryTrackId(entry) === trackId);
}

// The playlist whose tracks play: the one playback was started from. The
// library holds every playlist's tracks, so sharing tracks says nothing.
export function playingPlaylistId(state: RootState): string | null {
  const { isPlaying, startedFrom } = state.player;
  return isPlaying && startedFrom?.origin.kind === 'playlist' ? startedFrom.origin.playlistId : null;
}

// A playlist entry as a track of the list, with a name even without details.
export function entryAsTrack(entry: PlaylistTrack): Track {
  const trackId = entryTrackId(entry) ?? entry.trackId;
  const details = entry.details;
  if (!details || !details.trackName) {
    return {
      ...(details ?? {}),
      trackId,
      trackName: `Track ${trackId}`,
      trackAuthor: 'Unknown Artist',
      fileNamesSorted: kPlaceholderLevels,
      downloaded: details?.downloaded ?? false,
      isDownloading: false,
      downloadProgress: 0,
    };
  }
  return {
    ...details,
    trackId,
    fileNamesSorted: details.fileNamesSorted?.length ? details.fileNamesSorted : kPlaceholderLevels,
    downloaded: details.downloaded ?? false,
    isDownloading: false,
    downloadProgress: 0,
  };
}

const sortedEntries = (playlist: Playlist) => [...(playlist.playlistTracks ?? [])].sort((a, b) => a.order - b.order);

async function isDownloaded(trackId: string): Promise<boolean> {
  try {
    return Boolean(await call('CheckFileExistsInDataDir', trackId + kPackageExtension));
  } catch (reason) {
    console.error('could not check the data folder:', reason);
    return false;
  }
}

export const loadPlaylists = (): AppThunk<Promise<void>> => async (dispatch) => {
  dispatch(setPlaylistIsLoading(true));
  const { value, error } = await playlistApi.list();
  if (error !== null) storeError(dispatch, error);
  else dispatch(setUserPlaylists(value));
  dispatch(setPlaylistIsLoading(false));
};

export const createPlaylist =
  (name: string): AppThunk<Promise<boolean>> =>
  async (dispatch) => {
    dispatch(setPlaylistIsLoading(true));
    const { value, error } = await playlistApi.create(name);
    if (error !== null) storeError(dispatch, error);
    else dispatch(addPlaylist({ ...value, playlistTracks: value.playlistTracks ?? [] }));
    dispatch(setPlaylistIsLoading(false));
    return error === null;
  };

export const renamePlaylist =
  (playlist: Playlist, name: string): AppThunk<Promise<boolean>> =>
  async (dispatch) => {
    dispatch(setPlaylistIsLoading(true));
    const { value, error } = await playlistApi.rename(playlist.id, name);
    if (error !== null) storeError(dispatch, error);
    // The answer may leave out the tracks; the panel keeps counting them.
    else dispatch(updatePlaylist({ ...playlist, ...value, playlistTracks: value.playlistTracks ?? playlist.playlistTracks }));
    dispatch(setPlaylistIsLoading(false));
    return error === null;
  };

export const deletePlaylist =
  (id: string): AppThunk<Promise<boolean>> =>
  async (dispatch) => {
    dispatch(setPlaylistIsLoading(true));
    const { error } = await playlistApi.remove(id);
    if (error !== null) storeError(dispatch, error);
    else dispatch(removePlaylist(id));
    dispatch(setPlaylistIsLoading(false));
    return error === null;
  };

// Each track with whether its package is in the data folder.
export async function withDownloadedState(tracks: Track[]): Promise<Track[]> {
  return Promise.all(
    tracks.map(async (track) => {
      const downloaded = track.trackId ? await isDownloaded(track.trackId) : false;
      return { ...track, downloaded, downloadProgress: downloaded ? 100 : 0, isDownloading: false };
    }),
  );
}

// "Refresh Library": the catalogue's first page again through the list's
// pager, with the filters the header shows. A chosen playlist stays chosen
// and the NOW PLAYING track stays where it is.
export const refreshLibrary = (): AppThunk<Promise<void>> => async (dispatch) => {
  if ((await dispatch(refreshCatalogue())) === 'failed') toast.error('Failed to refresh library');
};

// "All Tracks": the catalogue instead of a playlist or the local tracks.
export const showAllTracks = (): AppThunk<Promise<void>> => async (dispatch) => {
  dispatch(setSelectedPlaylist(null));
  dispatch(setPlaybackPlaylist([]));
  await dispatch(refreshLibrary());
};

export const showLocalTracks = (): AppThunk<Promise<void>> => async (dispatch) => {
  dispatch(cancelCatalogue());
  dispatch(setIsLoading(true));
  try {
    await delay(kLibrarySwitchDelayMs);
    const { items, error } = await call('GetLocalTracks');
    if (error === kUnauthorized) {
      signOutLocally(dispatch);
      return;
    }
    if (error) throw new Error(error);
    const tracks = (items ?? []).map((track) => ({
      ...track,
      downloaded: true,
      downloadProgress: 100,
      isDownloading: false,
      localOnly: true,
    }));
    dispatch(setFilteredPlaylist(tracks));
    dispatch(setSelectedPlaylist(null));
    dispatch(setPlaybackPlaylist([]));
    dispatch(setIsLocalTracksMode(true));
    toast.success('Showing local tracks only');
  } catch (reason) {
    console.error('listing the local tracks failed:', reason);
    toast.error('Failed to fetch local tracks');
  } finally {
    dispatch(setIsLoading(false));
  }
};

// While the server is away, a chosen playlist shows those of its tracks, as
// last listed, that are on this computer; none leaves the list as it was.
const showPlaylistOnThisComputer =
  (playlist: Playlist): AppThunk<Promise<void>> =>
  async (dispatch, getState) => {
    const tracks = await Promise.all(
      sortedEntries(playlist).map(async (entry): Promise<Track | null> => {
        const track = entryAsTrack(entry);
        if (!track.trackId || !(await isDownloaded(track.trackId))) return null;
        return { ...track, downloaded: true, downloadProgress: 100 };
      }),
    );
    const here = tracks.filter((track): track is Track => track !== null);
    if (here.length === 0 || getState().playlist.selectedPlaylist?.id !== playlist.id) return;
    dispatch(setPlaybackPlaylist(here));
  };

export const selectPlaylist =
  (playlist: Playlist): AppThunk<Promise<void>> =>
  async (dispatch, getState) => {
    dispatch(setSelectedPlaylist(playlist));
    dispatch(setIsLocalTracksMode(false));
    try {
      const { value, error } = await playlistApi.tracks(playlist.id);
      if (error !== null) {
        if (error === kUnauthorized) signOutLocally(dispatch);
        console.error('loading the playlist failed:', error);
        if (error !== kUnauthorized && (await dispatch(probeServer())) === 'unreachable')
          await dispatch(showPlaylistOnThisComputer(playlist));
        return;
      }
      const entries = await Promise.all(
        value.playlistTracks.map(async (entry) => {
          const trackId = entryTrackId(entry) ?? entry.trackId;
          const downloaded = await isDownloaded(trackId);
          const state = { downloaded, downloadProgress: downloaded ? 100 : 0, isDownloading: false };
          return {
            ...entry,
            details: entry.details ? { ...entry.details, ...state } : ({ trackId, ...state } as unknown as Track),
          };
        }),
      );
      const fetched: Playlist = { ...value, name: playlist.name, playlistTracks: entries };
      // Another choice made meanwhile wins.
      if (getState().playlist.selectedPlaylist?.id !== playlist.id) return;
      dispatch(setSelectedPlaylist(fetched));
      const tracks = sortedEntries(fetched).map(entryAsTrack);
      // An empty playlist shows as empty rather than keeping the earlier list.
      dispatch(setPlaybackPlaylist(tracks));
    } catch (reason) {
      console.error('loading the playlist failed:', reason);
      toast.error('Failed to load playlist');
    }
  };

// Downloads a playlist's first track with a toast that follows its progress.
export const downloadFirstTrack =
  (trackId: string, trackName: string): AppThunk<Promise<boolean>> =>
  async (dispatch, getState) => {
    const notice = downloadNotice(trackId, trackName);
    const unsubscribe = on(downloadProgressEvent(trackId), (report) => notice.progress(Number(report?.progress)));
    try {
      await call('DownloadTrack', accessToken(), trackId);
    } catch (reason) {
      unsubscribe();
      notice.failed(`Failed to download "${trackName}": ${message(reason)}`);
      return false;
    }
    unsubscribe();
    notice.done();
    await dispatch(loadPlaylists());
    const selected = getState().playlist.selectedPlaylist;
    if (selected) {
      try {
        const fresh = await call('GetUserPlaylist', accessToken(), selected.id);
        if (fresh) dispatch(setSelectedPlaylist(fresh));
      } catch (reason) {
        console.error('refreshing the selected playlist failed:', reason);
      }
    }
    return true;
  };

// Starts the first of a playlist's tracks as the playback list.
export type StartPlayback = (track: Track, list: Track[]) => Promise<void> | void;

// "Play Playlist": the first track is downloaded first; every track keeps
// its real downloaded state, so a later one is fetched when its turn comes.
export const playPlaylist =
  (playlist: Playlist, start: StartPlayback): AppThunk<Promise<void>> =>
  async (dispatch) => {
    try {
      let entries = sortedEntries(playlist);
      // The playlists list names no details; the playlist's tracks route does.
      if (entries.some((entry) => !entry.details?.trackName)) {
        const { value } = await playlistApi.tracks(playlist.id);
        if (value && value.playlistTracks.length > 0) entries = sortedEntries(value);
      }
      if (entries.length === 0) {
        toast.error('No tracks in this playlist to play');
        return;
      }
      const first = entries[0];
      if (!first) {
        toast.error('No valid first track in playlist');
        return;
      }
      const firstId = entryTrackId(first);
      if (!firstId) {
        toast.error('First track has no valid ID');
        return;
      }
      let firstRecord: Track | null = null;
      try {
        firstRecord = await call('GetTrack', firstId);
      } catch (reason) {
        console.error('reading the first track failed:', reason);
      }
      const known = firstRecord ?? first.details ?? (first as unknown as Track);
      if (!known.downloaded) {
        const name = String(first.details?.trackName || firstRecord?.trackName || `Track ${firstId}`);
        if (!(await dispatch(downloadFirstTrack(firstId, name)))) {
          toast.error('Could not download first track');
          return;
        }
      }

      const tracks: Track[] = [];
      for (const [index, entry] of entries.entries()) {
        const trackId = entryTrackId(entry);
        if (!trackId) continue;
        let record: Track | null = null;
        try {
          record = await call('GetTrack', trackId);
        } catch {
          record = null;
        }
        // The data folder's record knows the files; the catalogue's details
        // know the title and artist.
        const details = entry.details ?? undefined;
        if (!record && !details) continue;
        const source: Track = { ...(details ?? {}), ...(record ?? {}) } as Track;
        source.trackName = record?.trackName || details?.trackName || '';
        source.trackAuthor = record?.trackAuthor || details?.trackAuthor || '';
        source.coverSrc = record?.coverSrc || details?.coverSrc;
        const levels = source.fileNamesSorted;
        const usable = Array.isArray(levels) && levels.length > 0 && levels.every(Array.isArray);
        tracks.push({
          ...source,
          trackId: (source.trackId as string | null) || trackId,
          trackName: source.trackName || `Track ${trackId}`,
          trackAuthor: source.trackAuthor || 'Unknown Artist',
          fileNamesSorted: usable ? levels : kPlaceholderLevels,
          downloaded: index === 0 ? true : Boolean(record?.downloaded),
          isDownloading: false,
          downloadProgress: 0,
        });
      }
      if (tracks.length === 0) {
        toast.error('No valid tracks found in this playlist');
        return;
      }
      try {
        await start(tracks[0], tracks);
      } catch (reason) {
        toast.error(`Error playing track: ${message(reason)}`);
      }
    } catch (reason) {
      toast.error(`Failed to play playlist: ${message(reason)}`);
    }
  };

// Adds a track at the end of a playlist through the back end.
export const addTrackToPlaylistThunk =
  (playlist: Playlist, track: Track): AppThunk<Promise<boolean>> =>
  async (dispatch) => {
    const trackId = track.trackId;
    if (!trackId) {
      toast.error('Invalid track data');
      return false;
    }
    if (track.localOnly) {
      toast.error('Local-only tracks cannot be added to playlists');
      return false;
    }
    if (holdsTrack(playlist, trackId)) {
      toast.info(`"${track.trackName}" is already in "${playlist.name}"`);
      return false;
    }
    const order = nextOrder(playlist);
    try {
      const answer = await call('AddTrackToPlaylist', accessToken(), playlist.id, trackId, order);
      if (answer?.error) {
        toast.error(`Error: ${answer.error}`);
        return false;
      }
      dispatch(
        addTrackToPlaylist({
          playlistId: playlist.id,
          track: answer?.track ?? { playlistId: playlist.id, trackId, order },
        }),
      );
      toast.success(`Added to ${playlist.name}`);
      return true;
    } catch (reason) {
      console.error('adding to the playlist failed:', reason);
      toast.error('Failed to add track to playlist');
      return false;
    }
  };
