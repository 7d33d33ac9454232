// Records the back end and the API server exchange with the page. Only the
// fields the page reads are typed; both sides may send more.

export interface AppConfig {
  accessToken: string;
  serverURL: string;
  imageServerURL: string;
  // The web site holding the terms page, when the back end names one.
  termsURL?: string;
}

export interface AccessibilityPermissionStatus {
  isGranted: boolean;
  platform: string;
}

export interface PluginEntry {
  name: string;
  path: string;
}

export interface InputSourcesStatus {
  mouse: boolean;
  keyboard: boolean;
  sdk: boolean;
}

// One catalogue item: the track package's configuration plus its state on
// this machine. Lists and the current track hold these.
export interface Track {
  trackId: string | null;
  trackName: string;
  trackAuthor: string;
  trackDescription?: string;
  trackGenre?: string;
  tempo?: number | string;
  // Beats per bar and note value.
  signature?: number[] | string;
  // One list of stem file names per level.
  fileNamesSorted: string[][];
  coverSrc?: string;
  isAIGenerated?: boolean;
  downloaded?: boolean;
  isDownloading?: boolean;
  downloadProgress?: number;
  localOnly?: boolean;
  [extra: string]: unknown;
}

// Query of a catalogue page.
export interface CatalogueQuery {
  offset: number;
  limit: number;
  searchString?: string;
  genre?: string;
  speed?: string;
  isAI?: boolean;
}

// The catalogue methods answer failures as data, never by rejecting.
export interface ItemsResponse<T> {
  items: T[] | null;
  error: string | null;
}

export interface PlaylistTrack {
  trackId: string;
  order: number;
  playlistId?: string;
  details?: Track | null;
}

export interface Playlist {
  id: string;
  name: string;
  playlistTracks: PlaylistTrack[];
}

export interface PlaylistsResponse {
  playlists: Playlist[] | null;
  error: string | null;
}

export interface AddTrackResponse {
  track: PlaylistTrack | null;
  error: string | null;
}

export interface PlaybackStatus {
  isPlaying: boolean;
  currentTrackId: string;
}

// What the desktop's media controls show (SetNowPlaying). trackId is empty
// while no track is shown; canPlay tells whether Play, Next and Previous
// have a list to work on.
export interface NowPlaying {
  trackId: string;
  name: string;
  author: string;
  coverURL: string;
  isPlaying: boolean;
  canPlay: boolean;
}

// The listener's volume (GetVolume, SetVolume, "volumeChanged"): volume from
// 0 to 1; muted keeps the volume to come back to.
export interface VolumeSetting {
  volume: number;
  muted: boolean;
}

// Payload of "activityUpdate", one per tick of the activity tracker while a
// track plays: what the tick counted, the level it left and the level heard
// (behind while a change waits for its beat, bar or cycle). "slope" only on
// ticks that compared the window (null when the window was flat).
export interface ActivityUpdate {
  count: number;
  level: number;
  heardLevel?: number;
  maxLevel: number;
  slope?: number | null;
}

// Payload of "levelUpdate"; levels count from 0. currentLevel is the level
// heard, requestedLevel the one the tracker asked for.
export interface LevelUpdate {
  currentLevel: number;
  requestedLevel?: number;
  maxLevel: number;
}

// Where a level change starts: at once, or on the next beat, bar or cycle.
export type LevelChanges = 'now' | 'beat' | 'bar' | 'cycle';

// Payload of a track's download progress event.
export interface DownloadProgress {
  progress: number;
}
