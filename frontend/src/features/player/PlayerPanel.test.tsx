import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { PlaybackStatus, PLResponseItem } from '../../bridge/bridge';
import { FakeHost } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';
import { PlayerPanel } from './PlayerPanel';

afterEach(() => {
  cleanup();
  delete window.sonavell;
});

function track(overrides: Partial<PLResponseItem>): PLResponseItem {
  return {
    trackId: 'id',
    trackName: 'name',
    trackAuthor: 'author',
    trackGenre: 'Ambient',
    tempo: 120,
    signature: [4, 4],
    fileNamesSorted: ['a.ogg'],
    coverSrc: '',
    ...overrides,
  };
}

const tracks = [
  track({ trackId: 'calm', trackName: 'Calm Waters', trackAuthor: 'Ada', tempo: 90, signature: [3, 4], coverSrc: 'http://img.test/track/calm/cover.jpg' }),
  track({ trackId: 'rush', trackName: 'Rush Hour', trackAuthor: 'Bo', tempo: 140, signature: [4, 4], coverSrc: '' }),
];

// Answers like the back end: Play and Stop change what GetStatus reports, and
// the last track id is kept after stopping.
function playerHost(initial: PlaybackStatus = { isPlaying: false, currentTrackId: '' }) {
  let status = initial;
  return new FakeHost({
    GetLocalTracks: () => ({ items: tracks, error: null }),
    GetStatus: () => status,
    Play: (trackId) => {
      status = { isPlaying: true, currentTrackId: String(trackId) };
      return null;
    },
    Stop: () => {
      status = { ...status, isPlaying: false };
      return null;
    },
  });
}

function trackButton(name: string) {
  return screen.getByRole('button', { name: new RegExp(name) });
}

function litSegments() {
  return screen.getByRole('meter', { name: 'Level' }).querySelectorAll('.segment.lit').length;
}

describe('PlayerPanel', () => {
  it('lists the local tracks with author, tempo, signature and cover', async () => {
    window.sonavell = playerHost();
    renderWithProviders(<PlayerPanel />);
    const calm = await screen.findByRole('button', { name: /Calm Waters/ });
    expect(calm.textContent).toContain('Ada');
    expect(calm.textContent).toContain('90 BPM');
    expect(calm.textContent).toContain('3/4');
    const cover = calm.querySelector('img');
    expect(cover?.getAttribute('src')).toBe('http://img.test/track/calm/cover.jpg');
    expect(trackButton('Rush Hour').textContent).toContain('140 BPM');
    expect(trackButton('Rush Hour').querySelector('img')).toBeNull();

    // A cover the image server cannot deliver gives way to the blank tile.
    fireEvent.error(cover!);
    expect(trackButton('Calm Waters').querySelector('img')).toBeNull();
  });

  it('plays the clicked track with the reaction settings, shows it playing, and stops', async () => {
    const host = playerHost();
    window.sonavell = host;
    renderWithProviders(<PlayerPanel />);
    fireEvent.click(await screen.findByRole('button', { name: /Rush Hour/ }));

    await waitFor(() => expect(screen.getByTestId('now-playing').textContent).toBe('Playing Rush Hour'));
    expect(host.calls.filter((c) => c.method === 'Play')).toEqual([{ method: 'Play', args: ['rush', 4000, 0.2, -0.2] }]);
    expect(trackButton('Rush Hour').getAttribute('aria-pressed')).toBe('true');
    expect(trackButton('Calm Waters').getAttribute('aria-pressed')).toBe('false');

    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    await waitFor(() => expect(trackButton('Rush Hour').getAttribute('aria-pressed')).toBe('false'));
    expect(host.calls.some((c) => c.method === 'Stop')).toBe(true);
    // GetStatus still names "rush" after stopping; it must not count as playing.
    await waitFor(() => expect(host.calls.filter((c) => c.method === 'GetStatus')).toHaveLength(3));
    expect(screen.getByTestId('now-playing').textContent).not.toContain('Rush Hour');
  });

  it('shows the track already playing when the page opens', async () => {
    window.sonavell = playerHost({ isPlaying: true, currentTrackId: 'calm' });
    renderWithProviders(<PlayerPanel />);
    await waitFor(() => expect(screen.getByTestId('now-playing').textContent).toBe('Playing Calm Waters'));
    expect(trackButton('Calm Waters').getAttribute('aria-pressed')).toBe('true');
  });

  it('shows the back end text when a track cannot be played and keeps showing what still plays', async () => {
    const host = new FakeHost({
      GetLocalTracks: () => ({ items: tracks, error: null }),
      GetStatus: () => ({ isPlaying: true, currentTrackId: 'rush' }),
      Play: () => {
        throw new Error('failed to unpack track');
      },
    });
    window.sonavell = host;
    renderWithProviders(<PlayerPanel />);
    await screen.findByText('Playing Rush Hour');
    fireEvent.click(trackButton('Calm Waters'));
    expect((await screen.findByRole('alert')).textContent).toBe('failed to unpack track');
    await waitFor(() => expect(screen.getByTestId('now-playing').textContent).toBe('Playing Rush Hour'));
    expect(trackButton('Calm Waters').getAttribute('aria-pressed')).toBe('false');
    expect(trackButton('Rush Hour').getAttribute('aria-pressed')).toBe('true');
  });

  it('moves the gauge with level updates, ignores garbled ones and goes dark after stopping', async () => {
    const host = playerHost({ isPlaying: true, currentTrackId: 'calm' });
    window.sonavell = host;
    const { unmount } = renderWithProviders(<PlayerPanel />);
    await screen.findByText('Playing Calm Waters');

    act(() => host.deliver('levelUpdate', { currentLevel: 0, maxLevel: 5 }));
    expect(screen.getByRole('meter', { name: 'Level' }).children).toHaveLength(5);
    expect(litSegments()).toBe(1);
    expect(screen.getByText('Level 1 / 5')).toBeTruthy();

    act(() => host.deliver('levelUpdate', { currentLevel: 3, maxLevel: 5 }));
    expect(litSegments()).toBe(4);
    expect(screen.getByText('Level 4 / 5')).toBeTruthy();

    act(() => {
      host.deliver('levelUpdate', { currentLevel: 9, maxLevel: 5 });
      host.deliver('levelUpdate', 'level 2');
    });
    expect(litSegments()).toBe(4);

    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    await waitFor(() => expect(screen.queryByRole('meter')).toBeNull());
    // An update already on its way when playback stopped.
    act(() => host.deliver('levelUpdate', { currentLevel: 2, maxLevel: 5 }));
    expect(screen.queryByRole('meter')).toBeNull();

    unmount();
    expect(host.subscriberCount('levelUpdate')).toBe(0);
  });

  it.each([
    ['an error answer', () => ({ items: null, error: 'Failed to fetch local tracks: disk gone' }), 'Failed to fetch local tracks: disk gone'],
    ['a rejected call', () => Promise.reject(new Error('not ready')), 'not ready'],
  ])('shows the error for %s instead of a list', async (_, answer, text) => {
    window.sonavell = new FakeHost({ GetLocalTracks: answer, GetStatus: () => ({ isPlaying: false, currentTrackId: '' }) });
    renderWithProviders(<PlayerPanel />);
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(screen.queryByRole('list')).toBeNull();
  });

  it('says the data folder has no tracks when items is null or empty', async () => {
    for (const items of [null, []]) {
      window.sonavell = new FakeHost({ GetLocalTracks: () => ({ items, error: null }), GetStatus: () => ({ isPlaying: false, currentTrackId: '' }) });
      const { unmount } = renderWithProviders(<PlayerPanel />);
      const section = screen.getByRole('region', { name: 'Local tracks' });
      expect(await within(section).findByText('No local tracks in the data folder.')).toBeTruthy();
      expect(within(section).queryByRole('alert')).toBeNull();
      unmount();
    }
  });
});
