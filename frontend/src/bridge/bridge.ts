// The page's one way to the back end. The shell installs window.sonavell
// before any page script runs; everything else goes through call() and on(),
// whose names and argument types are checked against the inventory below.
import type {
  AccessibilityPermissionStatus,
  AddTrackResponse,
  AppConfig,
  CatalogueQuery,
  DownloadProgress,
  InputSourcesStatus,
  ItemsResponse,
  LevelChanges,
  LevelUpdate,
  NowPlaying,
  ActivityUpdate,
  PlaybackStatus,
  Playlist,
  PlaylistsResponse,
  PluginEntry,
  Track,
  VolumeSetting,
} from './types';

export type * from './types';

// What logging out does with the downloaded tracks and converted songs;
// without it the back end removes them.
export type DownloadsOnLogout = 'removeDownloads' | 'keepDownloads';

// Every bound method the page calls: [arguments, answer]. To use a new
// method, add one line here; call() then checks its uses.
export interface BoundMethods {
  GetAppConfig: [[], AppConfig];
  SaveToStore: [[key: string, value: string], void];
  LoadFromStore: [[key: string], string];
  ClearStore: [[], void];
  AuthService: [[], string];
  CheckInternetConnection: [[], boolean];
  PerformLogout: [[downloads?: DownloadsOnLogout], void];
  QuitApplication: [[], void];
  OpenURL: [[url: string], void];
  GetAuthServerPort: [[], string];
  GetSDKServerPort: [[], string];
  ListPlugins: [[], PluginEntry[] | null];
  OpenPlugin: [[name: string], boolean];
  CheckAccessibilityPermission: [[], AccessibilityPermissionStatus];
  RequestAccessibilityPermission: [[], void];
  RestartEventListener: [[], void];
  CheckFileExistsInDataDir: [[fileName: string], boolean];
  OpenZevraFolder: [[], void];
  GetInputSourcesStatus: [[], InputSourcesStatus];
  SetMouseInputEnabled: [[enabled: boolean], void];
  SetKeyboardInputEnabled: [[enabled: boolean], void];
  SetSDKInputEnabled: [[enabled: boolean], void];
  Play: [[trackId: string, reactionTime: number, accelerationSlope: number, decelerationSlope: number], void];
  Stop: [[], void];
  GetStatus: [[], PlaybackStatus];
  SetPlaybackSettings: [[levelChanges: LevelChanges, crossfadeSeconds: number], void];
  SetNowPlaying: [[nowPlaying: NowPlaying], void];
  GetVolume: [[], VolumeSetting];
  SetVolume: [[volume: number, muted: boolean], void];
  GetTrack: [[trackId: string], Track];
  DownloadTrack: [[accessToken: string, trackId: string], void];
  GetPlaylist: [[accessToken: string, query: CatalogueQuery], ItemsResponse<Track>];
  GetLocalTracks: [[], ItemsResponse<Track>];
  GetUserPlaylists: [[accessToken: string], PlaylistsResponse];
  GetUserPlaylist: [[accessToken: string, playlistId: string], Playlist | null];
  AddTrackToPlaylist: [[accessToken: string, playlistId: string, trackId: string, order: number], AddTrackResponse];
  CheckZevraFilesExist: [[conversionIds: string[]], Record<string, boolean>];
  DownloadZevraFile: [[url: string, fileName: string], string];
  UploadZevraFile: [[conversionId: string, accessToken: string], void];
}

// Every back-end event the page listens to, by payload. Events whose name
// carries an id ("download_progress_" + trackId) are matched by prefix.
export interface BridgeEvents {
  levelUpdate: LevelUpdate;
  activityUpdate: ActivityUpdate;
  [downloadProgress: `download_progress_${string}`]: DownloadProgress;
  // The API server's sign-in answer as JSON text.
  googleCallback: string;
  facebookCallback: string;
  'panic:occurred': unknown;
  // The desktop's media keys and sound menu; no payload.
  'media:play': unknown;
  'media:playPause': unknown;
  'media:stop': unknown;
  'media:next': unknown;
  'media:previous': unknown;
  // The desktop's sound menu set the volume.
  volumeChanged: VolumeSetting;
}

export type MethodName = keyof BoundMethods;
export type MethodArgs<M extends MethodName> = BoundMethods[M][0];
export type MethodResult<M extends MethodName> = BoundMethods[M][1];
export type EventName = keyof BridgeEvents & string;

export type Unsubscribe = () => void;

// What the shell installs as window.sonavell.
export interface HostBridge {
  call(method: string, ...args: unknown[]): Promise<unknown>;
  on(name: string, handler: (value: unknown) => void): Unsubscribe;
}

declare global {
  interface Window {
    sonavell?: HostBridge;
    // Offered to the host: stores a value through SaveToStore.
    setStore?: (key: string, value: string) => Promise<void>;
  }
}

export class BridgeMissingError extends Error {
  constructor() {
    super('the desktop shell bridge is not available');
    this.name = 'BridgeMissingError';
  }
}

function host(): HostBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.sonavell;
}

export function isBridgeAvailable(): boolean {
  return host() !== undefined;
}

// Calls a bound method. Resolves with its JSON answer; rejects with an Error
// whose message is the back end's error text.
export async function call<M extends MethodName>(method: M, ...args: MethodArgs<M>): Promise<MethodResult<M>> {
  const bridge = host();
  if (!bridge) throw new BridgeMissingError();
  try {
    return (await bridge.call(method, ...args)) as MethodResult<M>;
  } catch (reason) {
    throw reason instanceof Error ? reason : new Error(String(reason));
  }
}

// Subscribes to a back-end event; the returned function removes exactly this
// subscription. Without a shell nothing is delivered.
export function on<E extends EventName>(name: E, handler: (value: BridgeEvents[E]) => void): Unsubscribe {
  const bridge = host();
  if (!bridge) return () => {};
  return bridge.on(name, (value) => handler(value as BridgeEvents[E]));
}

export function downloadProgressEvent(trackId: string): `download_progress_${string}` {
  return `download_progress_${trackId}`;
}

// The page function the host may call to keep a value in its store.
export function installSetStore(): void {
  window.setStore = (key: string, value: string) => call('SaveToStore', key, value);
}
