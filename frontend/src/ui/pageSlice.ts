import { createSlice, type PayloadAction } from '@reduxjs/toolkit';

// "index" is the main screen; any name but "login" and "register" shows it too.
export type PageName = 'index' | 'login' | 'register' | (string & {});

export interface PageState {
  currentPage: PageName;
}

export const initialPageState: PageState = { currentPage: 'index' };

export const pageSlice = createSlice({
  name: 'page',
  initialState: initialPageState,
  reducers: {
    setCurrentPage(state, action: PayloadAction<PageName>) {
      state.currentPage = action.payload;
    },
  },
});

export const { setCurrentPage } = pageSlice.actions;
