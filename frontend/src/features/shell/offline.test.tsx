import { act, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Playlist, Track } from '../../bridge/types';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { fakeServer } from '../../test/fakeServer';
import { renderWithProviders } from '../../test/renderWithProviders';
import { setIsConversionsModalOpen } from '../player/playerSlice';
import { kOfflineProbeIntervalMs } from '../connection/serverProbe';
import { kConversionsNeedConnection, kOfflineNotice, kPlaylistsNeedConnection } from '../connection/offlineTexts';
import { MainScreen } from './MainScreen';

const track = (trackId: string, trackName: string, fields: Partial<Track> = {}): Track => ({
  trackId,
  trackName,
  trackAuthor: 'Someone',
  fileNamesSorted: [['a.ogg']],
  ...fields,
});

const catalogue = [track('cat1', 'Catalogue One'), track('cat2', 'Catalogue Two')];
// The data folder: a downloaded catalogue track and two of this computer's own.
const onThisComputer = [
  track('cat1', 'Catalogue One', { localOnly: true }),
  track('mine1', 'Rain Study', { localOnly: true, trackGenre: 'Ambient' }),
  track('mine2', 'Night Drive', { localOnly: true, trackGenre: 'Techno & Trance', isAIGenerated: true }),
];
const deepWork: Playlist = {
  id: 'p1',
  name: 'Deep Work',
  playlistTracks: [
    { trackId: 'cat2', order: 0, details: catalogue[1] },
    { trackId: 'cat1', order: 1, details: catalogue[0] },
  ],
};
const farAway: Playlist = { id: 'p2', name: 'Far Away', playlistTracks: [{ trackId: 'cat2', order: 0, details: catalogue[1] }] };

// A server that can be switched off: while it is, requests get no answer at
// all and the back end's probe says so.
function setup({ up = true } = {}) {
  const server = { up };
  const unanswered = () => {
    throw new TypeError('Could not connect to the server.');
  };
  const whileUp = <T,>(answer: () => T) => () => (server.up ? answer() : unanswered());
  const host = installHost(
    standardAnswers({
      CheckInternetConnection: () => server.up,
      CheckFileExistsInDataDir: (name) => ['cat1.zevra', 'mine1.zevra', 'mine2.zevra'].includes(String(name)),
      GetLocalTracks: () => ({ items: onThisComputer, error: null }),
      GetStatus: () => ({ isPlaying: false, currentTrackId: '' }),
      GetTrack: () => null,
      SetPlaybackSettings: () => null,
      CheckZevraFilesExist: () => ({}),
    }),
  );
  const api = fakeServer({
    'GET /api/user': whileUp(() => ({ body: { email: 'ann@example.com' } })),
    'POST /api/tracks': whileUp(() => ({ body: { playlist: catalogue } })),
    'GET /api/playlists': whileUp(() => ({ body: { playlists: [deepWork, farAway] } })),
    'GET /api/playlist/p1/tracks': whileUp(() => ({
      body: { playlistId: 'p1', tracks: [{ trackId: 'cat2', order: 0, trackName: 'Catalogue Two' }] },
    })),
    'GET /api/zevravault/conversions': whileUp(() => ({ body: { conversions: [] } })),
  });
  localStorage.setItem('accessToken', 'token');
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  const rendered = renderWithProviders(<MainScreen />);
  const catalogueRequests = () => api.requests.filter((request) => request.url.endsWith('/api/tracks')).length;
  const list = () => screen.getByRole('region', { name: 'Tracks' });
  const shownTracks = () =>
    within(list())
      .queryAllByText(/Catalogue|Rain|Night/)
      .map((element) => element.textContent);
  return { server, host, api, user, catalogueRequests, list, shownTracks, ...rendered };
}

const settle = (ms = 1000) => act(() => vi.advanceTimersByTimeAsync(ms));

describe('offline', () => {
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(600);
    vi.spyOn(Element.prototype, 'clientWidth', 'get').mockReturnValue(800);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it('lists the tracks on this computer under one notice, and search and filters narrow them', async () => {
    const { user, catalogueRequests, shownTracks } = setup({ up: false });
    await settle();
    expect(await screen.findByText(kOfflineNotice)).toBeTruthy();
    expect(screen.getAllByText(kOfflineNotice)).toHaveLength(1);
    expect(shownTracks()).toEqual(['Catalogue One', 'Rain Study', 'Night Drive']);
    expect(screen.queryByText('No tracks found...')).toBeNull();
    const asked = catalogueRequests();

    await user.type(screen.getByPlaceholderText('Search for tracks...'), 'rain');
    await settle();
    expect(shownTracks()).toEqual(['Rain Study']);
    await user.clear(screen.getByPlaceholderText('Search for tracks...'));
    await user.click(screen.getByRole('button', { name: 'Origin: Human & AI' }));
    await user.click(await screen.findByRole('menuitemradio', { name: 'AI' }));
    await settle();
    expect(shownTracks()).toEqual(['Night Drive']);
    // Nobody answers: the list does not keep asking.
    expect(catalogueRequests()).toBe(asked);
  });

  it('says what needs the server in each panel instead of an empty state', async () => {
    const { store } = setup({ up: false });
    await settle();
    expect(await screen.findByText(kPlaylistsNeedConnection)).toBeTruthy();
    expect(screen.queryByText('No playlists found')).toBeNull();
    expect(document.querySelector('.playlists-panel__error')).toBeNull();

    act(() => void store.dispatch(setIsConversionsModalOpen(true)));
    const dialog = await screen.findByRole('dialog', { name: 'Conversions' });
    expect(within(dialog).getByText(kConversionsNeedConnection)).toBeTruthy();
    expect(within(dialog).queryByText('No conversions found')).toBeNull();
    expect(within(dialog).queryByText(/YouTube/)).toBeNull();
    expect(within(dialog).getByRole('button', { name: '+ Create New Conversion' })).toHaveProperty('disabled', true);
  });

  it('keeps the last playlists when the server goes, and heads only the chosen playlist’s tracks', async () => {
    const { server, user, shownTracks, list } = setup();
    await settle();
    expect(await screen.findByText('Deep Work')).toBeTruthy();
    expect(shownTracks()).toEqual(['Catalogue One', 'Catalogue Two']);

    server.up = false;
    await user.type(screen.getByPlaceholderText('Search for tracks...'), 'o');
    await settle();
    expect(await screen.findByText(kOfflineNotice)).toBeTruthy();
    expect(screen.getByText('Deep Work')).toBeTruthy();
    expect(document.querySelector('.playlists-panel__error')).toBeNull();
    // A downloaded catalogue track is not called local-only; adding it to a
    // playlist needs the server, and says so where it is offered.
    const row = within(screen.getByText('Catalogue One').closest('.track-row') as HTMLElement);
    expect(row.getByRole('img', { name: 'This track is downloaded' })).toBeTruthy();
    expect(row.getByRole('button', { name: kPlaylistsNeedConnection }).getAttribute('aria-disabled')).toBe('true');

    // Its tracks that are on this computer, under its name.
    await user.click(screen.getByText('Deep Work'));
    await settle();
    expect(within(list()).getByRole('heading', { name: 'Deep Work' })).toBeTruthy();
    expect(shownTracks()).toEqual(['Catalogue One']);

    // Its only track is not on this computer: the list says why rather than
    // putting the playlist's name over the tracks that are.
    await user.click(screen.getByText('Far Away'));
    await settle();
    expect(within(list()).getByText(kPlaylistsNeedConnection)).toBeTruthy();
    expect(shownTracks()).toEqual([]);
  });

  it('notices the server is back within a few seconds, asks again for what it showed, and stops asking', async () => {
    const { server, host, catalogueRequests, shownTracks } = setup({ up: false });
    await settle();
    expect(await screen.findByText(kOfflineNotice)).toBeTruthy();
    const asked = catalogueRequests();
    // Asked again only while the server is away.
    const probes = host.callsOf('CheckInternetConnection').length;
    await settle(2 * kOfflineProbeIntervalMs);
    expect(host.callsOf('CheckInternetConnection').length).toBe(probes + 2);

    server.up = true;
    await settle(kOfflineProbeIntervalMs);
    await settle();
    expect(screen.queryByText(kOfflineNotice)).toBeNull();
    expect(catalogueRequests()).toBe(asked + 1);
    expect(shownTracks()).toEqual(['Catalogue One', 'Catalogue Two']);
    expect(await screen.findByText('Deep Work')).toBeTruthy();

    const probesOnline = host.callsOf('CheckInternetConnection').length;
    await settle(6 * kOfflineProbeIntervalMs);
    expect(host.callsOf('CheckInternetConnection').length).toBe(probesOnline);
  });
});
