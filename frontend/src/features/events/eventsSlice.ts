import { createSlice, type PayloadAction } from '@reduxjs/toolkit';

// The back-end events the page listens for.
export const kKnownEvents = ['panic:occurred', 'levelUpdate', 'googleCallback', 'facebookCallback'] as const;

// Old entries are dropped so a long session with "levelUpdate" every 100 ms stays small.
export const kEventLogLimit = 50;

export interface ReceivedEvent {
  name: string;
  payload: string;
}

export interface EventsState {
  received: ReceivedEvent[];
}

const initialState: EventsState = { received: [] };

export const eventsSlice = createSlice({
  name: 'events',
  initialState,
  reducers: {
    eventReceived(state, action: PayloadAction<{ name: string; value: unknown }>) {
      const { name, value } = action.payload;
      state.received.push({ name, payload: value === undefined ? '' : JSON.stringify(value) });
      if (state.received.length > kEventLogLimit) state.received.splice(0, state.received.length - kEventLogLimit);
    },
  },
});

export const { eventReceived } = eventsSlice.actions;
