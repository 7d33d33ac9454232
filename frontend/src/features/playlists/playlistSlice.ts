import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import type { Playlist, PlaylistTrack } from '../../bridge/types';

export interface PlaylistState {
  userPlaylists: Playlist[];
  selectedPlaylist: Playlist | null;
  isLoading: boolean;
  error: string | null;
}

export const initialPlaylistState: PlaylistState = {
  userPlaylists: [],
  selectedPlaylist: null,
  isLoading: false,
  error: null,
};

export interface TrackForPlaylist {
  playlistId: string;
  track: PlaylistTrack;
}

export const playlistSlice = createSlice({
  name: 'playlist',
  initialState: initialPlaylistState,
  reducers: {
    setUserPlaylists(state, action: PayloadAction<Playlist[]>) {
      state.userPlaylists = action.payload;
    },
    setSelectedPlaylist(state, action: PayloadAction<Playlist | null>) {
      state.selectedPlaylist = action.payload;
    },
    addPlaylist(state, action: PayloadAction<Playlist>) {
      state.userPlaylists.push(action.payload);
    },
    updatePlaylist(state, action: PayloadAction<Playlist>) {
      const playlist = action.payload;
      state.userPlaylists = state.userPlaylists.map((entry) => (entry.id === playlist.id ? playlist : entry));
      if (state.selectedPlaylist?.id === playlist.id) state.selectedPlaylist = playlist;
    },
    removePlaylist(state, action: PayloadAction<string>) {
      state.userPlaylists = state.userPlaylists.filter((entry) => entry.id !== action.payload);
      if (state.selectedPlaylist?.id === action.payload) state.selectedPlaylist = null;
    },
    addTrackToPlaylist(state, action: PayloadAction<TrackForPlaylist>) {
      const { playlistId, track } = action.payload;
      const playlist = state.userPlaylists.find((entry) => entry.id === playlistId);
      if (!playlist) return;
      const tracks = (playlist.playlistTracks ??= []);
      const at = tracks.findIndex((entry) => entry.trackId === track.trackId);
      if (at >= 0) tracks[at] = track;
      else tracks.push(track);
      if (state.selectedPlaylist?.id === playlistId) state.selectedPlaylist = playlist;
    },
    setIsLoading(state, action: PayloadAction<boolean>) {
      state.isLoading = action.payload;
    },
    setError(state, action: PayloadAction<string | null>) {
      state.error = action.payload;
    },
    resetPlaylistState() {
      return initialPlaylistState;
    },
  },
});

export const {
  setUserPlaylists,
  setSelectedPlaylist,
  addPlaylist,
  updatePlaylist,
  removePlaylist,
  addTrackToPlaylist,
  setIsLoading: setPlaylistIsLoading,
  setError: setPlaylistError,
  resetPlaylistState,
} = playlistSlice.actions;
