import { createSlice, type PayloadAction } from '@reduxjs/toolkit';

// The auto-play countdown as the NOW PLAYING panel shows it.
export interface TimeoutState {
  autoPlayEnabled: boolean;
  autoPlayTimeout: number;
  isActive: boolean;
  isPaused: boolean;
  remainingTime: number;
  progress: number;
  lastUpdate: number | null;
}

export const initialTimeoutState: TimeoutState = {
  autoPlayEnabled: true,
  autoPlayTimeout: 120000,
  isActive: false,
  isPaused: false,
  remainingTime: 0,
  progress: 0,
  lastUpdate: null,
};

export type TimeoutUpdate = Partial<Pick<TimeoutState, 'isActive' | 'isPaused' | 'remainingTime' | 'progress'>>;

export const timeoutSlice = createSlice({
  name: 'timeout',
  initialState: initialTimeoutState,
  reducers: {
    setAutoPlayTimeout(state, action: PayloadAction<number>) {
      state.autoPlayTimeout = action.payload;
    },
    updateTimeoutState: {
      reducer(state, action: PayloadAction<TimeoutUpdate, string, { now: number }>) {
        const { isActive, isPaused, remainingTime, progress } = action.payload;
        if (isActive !== undefined) state.isActive = isActive;
        if (isPaused !== undefined) state.isPaused = isPaused;
        if (remainingTime !== undefined) state.remainingTime = remainingTime;
        if (progress !== undefined) state.progress = progress;
        state.lastUpdate = action.meta.now;
      },
      // The clock is read when the action is made, so the reducer stays pure.
      prepare(update: TimeoutUpdate) {
        return { payload: update, meta: { now: Date.now() } };
      },
    },
    resetTimeoutState: {
      reducer(state, action: PayloadAction<undefined, string, { now: number }>) {
        state.isActive = false;
        state.isPaused = false;
        state.remainingTime = 0;
        state.progress = 0;
        state.lastUpdate = action.meta.now;
      },
      prepare() {
        return { payload: undefined, meta: { now: Date.now() } };
      },
    },
  },
});

export const { setAutoPlayTimeout, updateTimeoutState, resetTimeoutState } = timeoutSlice.actions;
