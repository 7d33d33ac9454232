import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import type { ItemsResponse, LevelUpdate, PlaybackStatus, PLResponseItem } from '../../bridge/bridge';

// A garbled event must not make the page draw thousands of segments.
export const kMaxLevels = 64;

export type TracksState =
  | { kind: 'loading' }
  | { kind: 'loaded'; items: PLResponseItem[] }
  | { kind: 'failed'; error: string };

export type PlaybackState =
  | { kind: 'idle' }
  | { kind: 'starting'; trackId: string }
  | { kind: 'playing'; trackId: string };

export interface PlayerState {
  tracks: TracksState;
  playback: PlaybackState;
  level: LevelUpdate | null;
  // Kept apart from playback: a failed Play may leave the previous track playing.
  playError: string | null;
}

const initialState: PlayerState = {
  tracks: { kind: 'loading' },
  playback: { kind: 'idle' },
  level: null,
  playError: null,
};

// Event payloads arrive untyped; anything but a sane level pair is dropped.
export function parseLevelUpdate(value: unknown): LevelUpdate | null {
  if (typeof value !== 'object' || value === null) return null;
  const { currentLevel, maxLevel } = value as Record<string, unknown>;
  if (!Number.isInteger(currentLevel) || !Number.isInteger(maxLevel)) return null;
  const current = currentLevel as number;
  const max = maxLevel as number;
  if (max < 1 || max > kMaxLevels || current < 0 || current >= max) return null;
  return { currentLevel: current, maxLevel: max };
}

export const playerSlice = createSlice({
  name: 'player',
  initialState,
  reducers: {
    tracksLoaded(state, action: PayloadAction<ItemsResponse<PLResponseItem>>) {
      const { items, error } = action.payload;
      state.tracks = error ? { kind: 'failed', error } : { kind: 'loaded', items: items ?? [] };
    },
    tracksLoadFailed(state, action: PayloadAction<string>) {
      state.tracks = { kind: 'failed', error: action.payload };
    },
    playRequested(state, action: PayloadAction<string>) {
      state.playback = { kind: 'starting', trackId: action.payload };
      state.level = null;
      state.playError = null;
    },
    playStarted(state, action: PayloadAction<string>) {
      state.playback = { kind: 'playing', trackId: action.payload };
    },
    playbackFailed(state, action: PayloadAction<string>) {
      if (state.playback.kind === 'starting') {
        state.playback = { kind: 'idle' };
        state.level = null;
      }
      state.playError = action.payload;
    },
    stopped(state) {
      state.playback = { kind: 'idle' };
      state.level = null;
      state.playError = null;
    },
    // The back end keeps the last track id after stopping, so only
    // isPlaying says whether that track is playing now.
    statusReceived(state, action: PayloadAction<PlaybackStatus>) {
      const { isPlaying, currentTrackId } = action.payload;
      if (isPlaying && currentTrackId) {
        state.playback = { kind: 'playing', trackId: currentTrackId };
      } else if (state.playback.kind !== 'starting') {
        state.playback = { kind: 'idle' };
        state.level = null;
      }
    },
    // An update still in flight when playback stopped must not relight the gauge.
    levelUpdated(state, action: PayloadAction<LevelUpdate>) {
      if (state.playback.kind !== 'idle') state.level = action.payload;
    },
  },
});

export const { tracksLoaded, tracksLoadFailed, playRequested, playStarted, playbackFailed, stopped, statusReceived, levelUpdated } =
  playerSlice.actions;
