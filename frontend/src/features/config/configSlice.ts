import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import type { AppConfig } from '../../bridge/bridge';

export interface ConfigState {
  serverURL: string;
  imageServerURL: string;
}

const initialState: ConfigState = { serverURL: '', imageServerURL: '' };

export const configSlice = createSlice({
  name: 'config',
  initialState,
  reducers: {
    // Only the addresses are kept; the access token stays out of page state.
    configFetched(state, action: PayloadAction<AppConfig>) {
      state.serverURL = action.payload.serverURL;
      state.imageServerURL = action.payload.imageServerURL;
    },
  },
});

export const { configFetched } = configSlice.actions;
