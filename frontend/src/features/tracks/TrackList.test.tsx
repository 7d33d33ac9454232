import { act, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Track } from '../../bridge/bridge';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { fakeServer } from '../../test/fakeServer';
import { renderWithProviders } from '../../test/renderWithProviders';
import { setReportedServerURL } from '../../api/baseUrl';
import { initialPlayerState } from '../player/playerSlice';
import { TrackList } from './TrackList';

function catalogue(count: number): Track[] {
  return Array.from({ length: count }, (_, i) => ({
    trackId: `t${i}`,
    trackName: `Song ${i}`,
    trackAuthor: `Author ${i}`,
    fileNamesSorted: [['a.ogg']],
    coverSrc: '',
    localOnly: i === 2,
    isAIGenerated: i === 1,
  }));
}

// jsdom lays nothing out: give every box a size so the list has a viewport.
function giveBoxesASize() {
  vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(600);
  vi.spyOn(Element.prototype, 'clientWidth', 'get').mockReturnValue(800);
}

function setup(player: Partial<typeof initialPlayerState> = {}, tracks = catalogue(60)) {
  const host = installHost(
    standardAnswers({
      CheckFileExistsInDataDir: (name) => name === 't0.zevra',
      GetStatus: () => ({ isPlaying: false, currentTrackId: '' }),
    }),
  );
  const server = fakeServer({
    'POST /api/tracks': (request) => {
      const { offset, limit } = request.body as { offset: number; limit: number };
      return { body: { playlist: tracks.slice(offset, offset + limit) } };
    },
  });
  setReportedServerURL('http://api.test');
  localStorage.setItem('accessToken', 'token');
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  const rendered = renderWithProviders(<TrackList />, { player: { ...initialPlayerState, ...player } });
  const bodies = () => server.requests.filter((r) => r.url.endsWith('/api/tracks')).map((r) => r.body);
  return { host, server, user, bodies, ...rendered };
}

describe('TrackList', () => {
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    giveBoxesASize();
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it('loads the first page a second after it is shown, with badges and the downloaded state', async () => {
    const { bodies, host } = setup();
    expect(screen.getByRole('status').textContent).toContain('Loading');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(bodies()).toEqual([{ offset: 0, limit: 50 }]);
    expect(await screen.findByText('Song 0')).toBeTruthy();
    expect(screen.queryByRole('heading', { name: 'On this computer' })).toBeNull();
    expect(host.callsOf('CheckFileExistsInDataDir')).toHaveLength(50);
    expect(screen.getByLabelText('This track is downloaded')).toBeTruthy();
    expect(screen.getByText('AI')).toBeTruthy();
    const localAdd = screen.getByRole('button', { name: 'Local-only tracks cannot be added to playlists' });
    expect(localAdd.getAttribute('aria-disabled')).toBe('true');
    expect(screen.getAllByRole('button', { name: 'Add to playlist' }).length).toBeGreaterThan(0);
    // Only a catalogue track missing from this machine is marked, for eyes and screen readers alike.
    const row = (name: string) => within(screen.getByText(name).closest('.track-row') as HTMLElement);
    expect(row('Song 1').getByRole('button', { name: /Not downloaded/ })).toBeTruthy();
    for (const name of ['Song 0', 'Song 2']) expect(row(name).queryByText('Not downloaded')).toBeNull();
  });

  it('typing a search sends one request with the whole term; a genre goes in lower case', async () => {
    const { bodies, user } = setup();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    await user.type(screen.getByPlaceholderText('Search for tracks...'), 'rain');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    await user.click(screen.getByRole('button', { name: 'Genre: Any Genre' }));
    await user.click(await screen.findByRole('menuitemradio', { name: 'Drum n Bass' }));
    expect(screen.getByRole('button', { name: 'Genre: Drum n Bass' })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(bodies()).toEqual([
      { offset: 0, limit: 50 },
      { offset: 0, limit: 50, searchString: 'rain' },
      { offset: 0, limit: 50, searchString: 'rain', genre: 'drum n bass' },
    ]);
  });

  it('in local-tracks mode says so over the list, and typing sends nothing', async () => {
    const { bodies, user } = setup({ isLocalTracksMode: true, isLoading: false });
    expect(screen.getByRole('heading', { name: 'On this computer' })).toBeTruthy();
    await user.type(screen.getByPlaceholderText('Search for tracks...'), 'abc');
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(bodies()).toEqual([]);
  });

  it('a click on a downloading row does nothing; the add button opens the dialog for its track', async () => {
    const busy = { ...catalogue(1)[0], isDownloading: true, downloadProgress: 42 };
    const { host, user, store } = setup({ isLocalTracksMode: true, isLoading: false, filteredPlaylist: [busy] });
    expect(screen.getByText('42%')).toBeTruthy();
    await user.click(screen.getByText('Song 0'));
    expect(host.callsOf('Play')).toEqual([]);
    expect(host.callsOf('DownloadTrack')).toEqual([]);
    await user.click(screen.getByRole('button', { name: 'Add to playlist' }));
    expect(store.getState().UI).toMatchObject({ showAddToPlaylistModal: true, addToPlaylistTrack: busy });
  });

  it('a scroll frame of a long list touches the rows in view, not every loaded track', async () => {
    let reads = 0;
    const tracks = catalogue(5000).map((track) => {
      const { trackId, ...rest } = track;
      return Object.defineProperty({ ...rest }, 'trackId', {
        get: () => {
          reads += 1;
          return trackId;
        },
        enumerable: true,
      }) as Track;
    });
    const { container } = setup({ isLocalTracksMode: true, isLoading: false, filteredPlaylist: tracks });
    const scroller = container.querySelector('.track-list__scroller') as HTMLElement;
    for (const top of [20_000, 40_000, 200_000]) {
      reads = 0;
      scroller.scrollTop = top;
      await act(async () => {
        scroller.dispatchEvent(new Event('scroll'));
      });
      expect(await screen.findByText(`Song ${Math.floor(top / 74)}`)).toBeTruthy();
      expect(reads).toBeLessThan(500);
    }
  });

  it('scrolling near the end loads the next page once', async () => {
    const { bodies, container, store } = setup();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    await screen.findByText('Song 0');
    const scroller = container.querySelector('.track-list__scroller') as HTMLElement;
    const scrollTo = (top: number) => {
      vi.spyOn(scroller, 'scrollHeight', 'get').mockReturnValue(50 * 74 + 200);
      scroller.scrollTop = top;
      scroller.dispatchEvent(new Event('scroll'));
    };
    scrollTo(1000);
    expect(bodies()).toHaveLength(1);
    scrollTo(50 * 74 + 200 - 600 - 150);
    scrollTo(50 * 74 + 200 - 600 - 100);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bodies()).toEqual([
      { offset: 0, limit: 50 },
      { offset: 50, limit: 50 },
    ]);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(store.getState().player.filteredPlaylist).toHaveLength(60);
  });
});
