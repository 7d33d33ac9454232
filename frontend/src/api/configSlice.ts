import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import type { AppConfig } from '../bridge/types';

export interface ConfigState {
  serverURL: string;
  imageServerURL: string;
}

export const initialConfigState: ConfigState = { serverURL: '', imageServerURL: '' };

export const configSlice = createSlice({
  name: 'config',
  initialState: initialConfigState,
  reducers: {
    // Only the addresses are kept; the access token stays out of page state.
    configFetched(state, action: PayloadAction<AppConfig>) {
      state.serverURL = action.payload.serverURL;
      state.imageServerURL = action.payload.imageServerURL;
    },
  },
});

export const { configFetched } = configSlice.actions;
