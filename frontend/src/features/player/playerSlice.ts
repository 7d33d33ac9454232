import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import type { Track } from '../../bridge/types';
import { defaultBackgroundSrc, placeholderCoverSrc } from '../../assets/images';

// A sensitivity preset as the settings offer it.
export interface Planet {
  name: string;
  image: string;
  description: string;
  accelerationSlope: number;
  decelerationSlope: number;
  reactionTime: number;
}

export type SettingsTab = 'account' | 'sensitivity' | 'sources';

export interface ColorData {
  rgb: [number, number, number];
  rgbString: string;
}

// Which list on screen a playback was started from.
export type ListOrigin = { kind: 'library' } | { kind: 'local' } | { kind: 'playlist'; playlistId: string };

// The list a start stepped into, kept with the start: the list on screen may
// change (a search, another playlist) while its tracks go on playing.
export interface StartedList {
  origin: ListOrigin;
  tracks: Track[];
}

export interface PlayerState {
  isLoading: boolean;
  isPlaying: boolean;
  selectedColor: string;
  selectedColorRGB: [number, number, number];
  playingTrackId: string;
  playbackPlaylist: Track[];
  currentTrack: Track;
  backgroundSrc: { backgroundSrc: string };
  filteredPlaylist: Track[];
  accelerationSlope: number;
  decelerationSlope: number;
  reactionTime: number;
  selectedPlanet: Planet | null;
  currentLevel: number;
  maxLevel: number;
  isSettingsModalOpen: boolean;
  isConversionsModalOpen: boolean;
  activeSettingsTab: SettingsTab;
  isLocalTracksMode: boolean;
  startedFrom: StartedList | null;
}

export const kInitialAccent = '#13101A';

// Shown in the NOW PLAYING panel while nothing has been chosen.
export const placeholderTrack: Track = {
  trackId: null,
  trackName: '...',
  trackAuthor: '...',
  trackDescription: '...',
  signature: '...',
  tempo: '...',
  fileNamesSorted: [],
  coverSrc: placeholderCoverSrc,
  isDownloading: false,
  downloaded: false,
  downloadProgress: 0,
};

export const initialPlayerState: PlayerState = {
  isLoading: true,
  isPlaying: false,
  selectedColor: kInitialAccent,
  selectedColorRGB: [0, 0, 0],
  playingTrackId: '',
  playbackPlaylist: [],
  currentTrack: placeholderTrack,
  backgroundSrc: { backgroundSrc: defaultBackgroundSrc },
  filteredPlaylist: [],
  accelerationSlope: 0.14,
  decelerationSlope: -0.28,
  reactionTime: 4000,
  selectedPlanet: null,
  currentLevel: 0,
  maxLevel: 0,
  isSettingsModalOpen: false,
  isConversionsModalOpen: false,
  activeSettingsTab: 'account',
  isLocalTracksMode: false,
  startedFrom: null,
};

export interface DownloadStatusUpdate {
  trackId: string;
  isDownloading?: boolean;
  downloaded?: boolean;
  downloadProgress?: number;
  // Progress reports change the lists only, not the NOW PLAYING track.
  skipCurrentTrack?: boolean;
}

export interface TrackWithColors {
  track?: Track;
  colorData?: ColorData;
  backgroundSrc?: string;
}

function applyDownloadStatus(track: Track, update: DownloadStatusUpdate) {
  if (update.isDownloading !== undefined) track.isDownloading = update.isDownloading;
  if (update.downloaded !== undefined) track.downloaded = update.downloaded;
  if (update.downloadProgress !== undefined) track.downloadProgress = update.downloadProgress;
}

// An action that sets one field to its payload, typed by that field.
function set<K extends keyof PlayerState>(key: K) {
  return (state: PlayerState, action: PayloadAction<PlayerState[K]>) => {
    state[key] = action.payload;
  };
}

export const playerSlice = createSlice({
  name: 'player',
  initialState: initialPlayerState,
  reducers: {
    setIsLoading: set('isLoading'),
    setIsPlaying: set('isPlaying'),
    setSelectedColor: set('selectedColor'),
    setSelectedColorRGB: set('selectedColorRGB'),
    setPlayingTrackID: set('playingTrackId'),
    setPlaybackPlaylist: set('playbackPlaylist'),
    setCurrentTrack: set('currentTrack'),
    setBackgroundSrc: set('backgroundSrc'),
    setFilteredPlaylist: set('filteredPlaylist'),
    setAccelerationSlope: set('accelerationSlope'),
    setDecelerationSlope: set('decelerationSlope'),
    setReactionTime: set('reactionTime'),
    setPlanet: set('selectedPlanet'),
    setCurrentLevel: set('currentLevel'),
    setMaxLevel: set('maxLevel'),
    setIsSettingsModalOpen: set('isSettingsModalOpen'),
    setIsConversionsModalOpen: set('isConversionsModalOpen'),
    setActiveSettingsTab: set('activeSettingsTab'),
    setIsLocalTracksMode: set('isLocalTracksMode'),
    setStartedFrom: set('startedFrom'),
    appendToFilteredPlaylist(state, action: PayloadAction<Track[]>) {
      const known = new Set(state.filteredPlaylist.map((track) => track.trackId));
      for (const track of action.payload) {
        if (known.has(track.trackId)) continue;
        known.add(track.trackId);
        state.filteredPlaylist.push(track);
      }
    },
    updateTrackDownloadStatus(state, action: PayloadAction<DownloadStatusUpdate>) {
      const update = action.payload;
      for (const list of [state.playbackPlaylist, state.filteredPlaylist, state.startedFrom?.tracks ?? []])
        for (const track of list) if (track.trackId === update.trackId) applyDownloadStatus(track, update);
      if (!update.skipCurrentTrack && state.currentTrack.trackId === update.trackId)
        applyDownloadStatus(state.currentTrack, update);
    },
    // The page body's colour is set by the theme listener (see
    // themeListeners.ts), so the reducer stays free of side effects.
    setTrackWithColors(state, action: PayloadAction<TrackWithColors>) {
      const { track, colorData, backgroundSrc } = action.payload;
      if (track) state.currentTrack = track;
      if (colorData) {
        state.selectedColor = colorData.rgbString;
        state.selectedColorRGB = colorData.rgb;
      }
      if (backgroundSrc) state.backgroundSrc = { backgroundSrc };
    },
    // Sign-out forgets the session but keeps the user's sensitivity, the
    // picture behind the page and the artwork of the NOW PLAYING panel.
    resetPlayerState(state) {
      return {
        ...initialPlayerState,
        currentTrack: { ...initialPlayerState.currentTrack, coverSrc: state.currentTrack.coverSrc },
        backgroundSrc: state.backgroundSrc,
        reactionTime: state.reactionTime,
        accelerationSlope: state.accelerationSlope,
        decelerationSlope: state.decelerationSlope,
      };
    },
  },
});

export const {
  setIsLoading,
  setIsPlaying,
  setSelectedColor,
  setSelectedColorRGB,
  setPlayingTrackID,
  setPlaybackPlaylist,
  setCurrentTrack,
  setBackgroundSrc,
  setFilteredPlaylist,
  setAccelerationSlope,
  setDecelerationSlope,
  setReactionTime,
  setPlanet,
  setCurrentLevel,
  setMaxLevel,
  setIsSettingsModalOpen,
  setIsConversionsModalOpen,
  setActiveSettingsTab,
  setIsLocalTracksMode,
  setStartedFrom,
  appendToFilteredPlaylist,
  updateTrackDownloadStatus,
  setTrackWithColors,
  resetPlayerState,
} = playerSlice.actions;
