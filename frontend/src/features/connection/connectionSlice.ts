import { createSlice, type PayloadAction } from '@reduxjs/toolkit';

// Whether the API server answers, as the back end's probe last found it.
// The page starts out assuming it does; the first failed request or probe
// says otherwise.
export type ServerReach = 'reachable' | 'unreachable';

export interface ConnectionState {
  server: ServerReach;
}

export const initialConnectionState: ConnectionState = { server: 'reachable' };

export const connectionSlice = createSlice({
  name: 'connection',
  initialState: initialConnectionState,
  reducers: {
    serverReachChanged(state, action: PayloadAction<ServerReach>) {
      state.server = action.payload;
    },
  },
});

export const { serverReachChanged } = connectionSlice.actions;

export const selectServerUnreachable = (state: { connection: ConnectionState }) =>
  state.connection.server === 'unreachable';
