// The page's one way to the back end. The shell installs window.sonavell
// before any page script runs; everything else goes through call() and on().

export type EventHandler = (value: unknown) => void;
export type Unsubscribe = () => void;

export interface HostBridge {
  call(method: string, ...args: unknown[]): Promise<unknown>;
  on(name: string, handler: EventHandler): Unsubscribe;
}

declare global {
  interface Window {
    sonavell?: HostBridge;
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
export async function call<T>(method: string, ...args: unknown[]): Promise<T> {
  const bridge = host();
  if (!bridge) throw new BridgeMissingError();
  try {
    return (await bridge.call(method, ...args)) as T;
  } catch (reason) {
    throw reason instanceof Error ? reason : new Error(String(reason));
  }
}

// Subscribes to a named back-end event; the returned function removes exactly
// this subscription. Without a shell nothing is delivered.
export function on<T = unknown>(name: string, handler: (value: T) => void): Unsubscribe {
  const bridge = host();
  if (!bridge) return () => {};
  return bridge.on(name, (value) => handler(value as T));
}

// Answers of the bound methods this page uses.
export interface AppConfig {
  accessToken: string;
  serverURL: string;
  imageServerURL: string;
}

export interface AccessibilityPermissionStatus {
  isGranted: boolean;
  platform: string;
}

// One track as the catalogue methods describe it. Only the fields the page
// reads are typed; the back end sends more.
export interface PLResponseItem {
  trackId: string;
  trackName: string;
  trackAuthor: string;
  trackGenre: string;
  tempo: number;
  signature: number[];
  fileNamesSorted: string[];
  coverSrc: string;
}

// The catalogue methods answer failures as data, never by rejecting.
export interface ItemsResponse<T> {
  items: T[] | null;
  error: string | null;
}

export interface PlaybackStatus {
  isPlaying: boolean;
  currentTrackId: string;
}

// Payload of the "levelUpdate" event; levels count from 0.
export interface LevelUpdate {
  currentLevel: number;
  maxLevel: number;
}
