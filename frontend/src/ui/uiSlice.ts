import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import type { Track } from '../bridge/types';

// Dialogs opened from more than one place.
export interface UIState {
  showCreatePlaylistModal: boolean;
  showAddToPlaylistModal: boolean;
  addToPlaylistTrack: Track | null;
  showAccessibilityModal: boolean;
}

export const initialUIState: UIState = {
  showCreatePlaylistModal: false,
  showAddToPlaylistModal: false,
  addToPlaylistTrack: null,
  showAccessibilityModal: false,
};

export const uiSlice = createSlice({
  name: 'UI',
  initialState: initialUIState,
  reducers: {
    setShowCreatePlaylistModal(state, action: PayloadAction<boolean>) {
      state.showCreatePlaylistModal = action.payload;
    },
    setShowAddToPlaylistModal(state, action: PayloadAction<{ isOpen: boolean; track?: Track | null }>) {
      state.showAddToPlaylistModal = action.payload.isOpen;
      state.addToPlaylistTrack = action.payload.track ?? null;
    },
    setShowAccessibilityModal(state, action: PayloadAction<boolean>) {
      state.showAccessibilityModal = action.payload;
    },
  },
});

export const { setShowCreatePlaylistModal, setShowAddToPlaylistModal, setShowAccessibilityModal } = uiSlice.actions;
