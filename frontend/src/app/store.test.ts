import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeStore } from './store';
import { setUser, clearUser } from '../features/auth/userSlice';
import { resetTimeoutState, updateTimeoutState } from '../features/player/timeoutSlice';
import { setShowAddToPlaylistModal } from '../ui/uiSlice';
import { updateConversions, type Conversion } from '../features/conversions/conversionSlice';
import { placeholderTrack } from '../features/player/playerSlice';

afterEach(() => vi.useRealTimers());

describe('store', () => {
  it('starts every section at its documented values', () => {
    const state = makeStore().getState();
    expect(state.player).toMatchObject({
      isLoading: true,
      isPlaying: false,
      selectedColor: '#13101A',
      selectedColorRGB: [0, 0, 0],
      playingTrackId: '',
      playbackPlaylist: [],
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
    });
    expect(state.player.currentTrack).toMatchObject({
      trackId: null,
      trackName: '...',
      trackAuthor: '...',
      trackDescription: '...',
      signature: '...',
      tempo: '...',
      fileNamesSorted: [],
      isDownloading: false,
      downloaded: false,
      downloadProgress: 0,
    });
    expect(state.player.backgroundSrc.backgroundSrc).toMatch(/default_bg/);
    expect(placeholderTrack.coverSrc).toMatch(/logo_hollow/);
    expect(state.UI).toEqual({
      showCreatePlaylistModal: false,
      showAddToPlaylistModal: false,
      addToPlaylistTrack: null,
      showAccessibilityModal: false,
    });
    expect(state.timeout).toEqual({
      autoPlayEnabled: true,
      autoPlayTimeout: 120000,
      isActive: false,
      isPaused: false,
      remainingTime: 0,
      progress: 0,
      lastUpdate: null,
    });
    expect(state.page).toEqual({ currentPage: 'index' });
    expect(state.config).toEqual({ serverURL: '', imageServerURL: '' });
    expect(state.user).toEqual({
      isLogged: false,
      id: '',
      firstName: '',
      lastName: '',
      email: '',
      phoneNumber: '',
      accessToken: '',
    });
    expect(state.playlist).toEqual({ userPlaylists: [], selectedPlaylist: null, isLoading: false, error: null });
    expect(state.conversion).toEqual({
      conversions: [],
      isLoading: false,
      error: null,
      pollingActive: false,
      receivedAt: {},
      newestFetch: 0,
      appliedFetch: 0,
    });
  });

  it('setUser copies the user fields and unsets those the record lacks; clearUser restores', () => {
    const store = makeStore();
    store.dispatch(setUser({ isLogged: true, email: 'a@b.cd', firstName: 'Ann', lastName: 'Lee', accessToken: 't', extra: 1 }));
    store.dispatch(setUser({ isLogged: true, email: 'new@b.cd', accessToken: 't' }));
    expect(store.getState().user).toEqual({ isLogged: true, email: 'new@b.cd', accessToken: 't' });
    store.dispatch(clearUser());
    expect(store.getState().user.email).toBe('');
  });

  it('timeout updates set only the given fields and stamp the time', () => {
    vi.useFakeTimers({ now: 1_000 });
    const store = makeStore();
    store.dispatch(updateTimeoutState({ isActive: true, remainingTime: 5000 }));
    expect(store.getState().timeout).toMatchObject({ isActive: true, isPaused: false, remainingTime: 5000, lastUpdate: 1_000 });
    vi.setSystemTime(2_500);
    store.dispatch(updateTimeoutState({ isPaused: true, progress: 40 }));
    store.dispatch(resetTimeoutState());
    expect(store.getState().timeout).toMatchObject({ isActive: false, isPaused: false, remainingTime: 0, progress: 0, lastUpdate: 2_500 });
  });

  it('the add-to-playlist dialog forgets its track when opened without one', () => {
    const store = makeStore();
    store.dispatch(setShowAddToPlaylistModal({ isOpen: true, track: { trackId: 't', trackName: '', trackAuthor: '', fileNamesSorted: [] } }));
    store.dispatch(setShowAddToPlaylistModal({ isOpen: false }));
    expect(store.getState().UI).toMatchObject({ showAddToPlaylistModal: false, addToPlaylistTrack: null });
  });

  it('a quiet conversions refresh merges by id and sorts newest first', () => {
    const c = (id: string, status: Conversion['status'], created_at: string): Conversion => ({ id, status, track_name: id, created_at });
    const store = makeStore({
      conversion: {
        conversions: [c('old', 'SUCCESS', '2026-01-01T00:00:00Z'), c('mid', 'QUEUED', '2026-02-01T00:00:00Z')],
        isLoading: false,
        error: null,
        pollingActive: true,
        receivedAt: {},
        newestFetch: 0,
        appliedFetch: 0,
      },
    });
    store.dispatch(updateConversions([c('mid', 'PROCESSING', '2026-02-01T00:00:00Z'), c('new', 'QUEUED', '2026-03-01T00:00:00Z')]));
    expect(store.getState().conversion.conversions.map((entry) => [entry.id, entry.status])).toEqual([
      ['new', 'QUEUED'],
      ['mid', 'PROCESSING'],
      ['old', 'SUCCESS'],
    ]);
  });
});
