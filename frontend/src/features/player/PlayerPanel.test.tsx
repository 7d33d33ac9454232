import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, onTestFinished } from 'vitest';
import type { Track } from '../../bridge/bridge';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';
import { PlayerPanel } from './PlayerPanel';
import { initialPlayerState } from './playerSlice';
import { initialTimeoutState } from './timeoutSlice';

function track(id: string, fields: Partial<Track> = {}): Track {
  return {
    trackId: id,
    trackName: `Song ${id}`,
    trackAuthor: 'Someone',
    fileNamesSorted: [['a.ogg'], ['b.ogg'], ['c.ogg'], ['d.ogg']],
    coverSrc: '',
    tempo: 120,
    signature: [3, 4],
    downloaded: true,
    ...fields,
  };
}

function setup(player: Partial<typeof initialPlayerState> = {}, timeout: Partial<typeof initialTimeoutState> = {}) {
  const host = installHost(
    standardAnswers({
      GetStatus: () => ({ isPlaying: false, currentTrackId: '' }),
      GetTrack: (id) => ({ trackId: id, downloaded: true }),
      Play: () => null,
      Stop: () => null,
    }),
  );
  localStorage.setItem('accessToken', 'token');
  const rendered = renderWithProviders(<PlayerPanel />, {
    player: { ...initialPlayerState, ...player },
    timeout: { ...initialTimeoutState, ...timeout },
  });
  return { host, ...rendered };
}

// Something of the page's own, outside the panel, for the key to land on.
function addToPage(html: string): HTMLElement {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  document.body.appendChild(holder);
  onTestFinished(() => holder.remove());
  return holder.firstElementChild as HTMLElement;
}

describe('PlayerPanel', () => {
  it('shows the downloading state, then the three buttons, or one Play button for a track elsewhere', () => {
    const list = [track('a'), track('b')];
    const downloading = setup({
      filteredPlaylist: list,
      currentTrack: track('a', { downloaded: false, isDownloading: true, downloadProgress: 0 }),
    });
    expect(screen.getByText('Downloading… 0%')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Play' })).toBeNull();
    downloading.unmount();

    const ready = setup({ filteredPlaylist: list, currentTrack: list[0], isPlaying: true, playingTrackId: 'a' });
    for (const name of ['Previous Track', 'Stop', 'Next Track'])
      expect(screen.getByRole('button', { name }).hasAttribute('disabled')).toBe(false);
    expect(screen.getByText('BPM:')).toBeTruthy();
    expect(screen.getByText('3/4')).toBeTruthy();
    ready.unmount();

    const empty = setup({ currentTrack: track('a'), filteredPlaylist: [] });
    for (const name of ['Previous Track', 'Play', 'Next Track'])
      expect(screen.getByRole('button', { name }).hasAttribute('disabled')).toBe(true);
    empty.unmount();

    // A search that hides every row leaves the list playback steps through.
    const hidden = setup({
      currentTrack: list[0],
      filteredPlaylist: [],
      startedFrom: { origin: { kind: 'library' }, tracks: list },
    });
    for (const name of ['Previous Track', 'Play', 'Next Track'])
      expect(screen.getByRole('button', { name }).hasAttribute('disabled')).toBe(false);
    hidden.unmount();

    setup({ currentTrack: track('a', { downloaded: false }), filteredPlaylist: list });
    expect(screen.getByRole('button', { name: 'Play' }).hasAttribute('disabled')).toBe(false);
    expect(screen.queryByRole('button', { name: 'Next Track' })).toBeNull();
  });

  it('draws each level report while playing, counting from 1, and no level once stopped', async () => {
    const playing = track('a');
    const { host } = setup({
      currentTrack: playing,
      filteredPlaylist: [playing],
      isPlaying: true,
      playingTrackId: 'a',
      maxLevel: 4,
    });
    expect(screen.getByText('Level 1 of 4')).toBeTruthy();
    act(() => host.deliver('levelUpdate', { currentLevel: 3, maxLevel: 4 }));
    expect(screen.getByText('Level 4 of 4')).toBeTruthy();
    const fill = document.querySelector('.level-gauge__fill') as HTMLElement;
    expect(fill.dataset.percent).toBe('100');
    // The bar slides there in steps and comes to rest at the level.
    await waitFor(() => expect(fill.style.transform).toBe('translateX(0%)'), { timeout: 3000 });
    expect(fill.style.backgroundColor).toBe('rgba(191, 64, 0, 0.65)');
    act(() => host.deliver('levelUpdate', 'garbage'));
    expect(screen.getByText('Level 4 of 4')).toBeTruthy();

    await userEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(screen.getByText('Not playing')).toBeTruthy();
    // A report the back end sent before it stopped brings no level back.
    act(() => host.deliver('levelUpdate', { currentLevel: 2, maxLevel: 4 }));
    expect(screen.getByText('Not playing')).toBeTruthy();
    expect(fill.dataset.percent).toBe('0');
  });

  it('the space bar plays and stops, but types a space in a text field', async () => {
    const list = [track('a'), track('b')];
    const { host, store } = setup({ filteredPlaylist: list, currentTrack: list[0] });
    const field = document.createElement('input');
    field.type = 'text';
    document.body.appendChild(field);
    const user = userEvent.setup();
    await user.click(field);
    await user.keyboard(' ');
    expect(field.value).toBe(' ');
    expect(host.callsOf('Play')).toEqual([]);

    field.blur();
    fireEvent.keyDown(document.body, { key: ' ' });
    await waitFor(() => expect(host.callsOf('Play')).toHaveLength(1));
    expect(store.getState().player).toMatchObject({ isPlaying: true, playingTrackId: 'a' });
    fireEvent.keyDown(document.body, { key: ' ' });
    await waitFor(() => expect(host.callsOf('Stop')).toHaveLength(1));
    field.remove();
  });

  it.each([
    ['a focused button', () => screen.getByRole('button', { name: 'Next Track' })],
    ['a switch', () => addToPage('<button role="switch" aria-checked="false">Local Audio</button>')],
    ['a drop zone', () => addToPage('<div class="drop-zone" tabindex="0">Drop here</div>')],
    ['an open dialog', () => addToPage('<div role="dialog"><p>Settings</p></div>').querySelector('p') as HTMLElement],
  ])('the space bar leaves the key to %s', async (_, target) => {
    const list = [track('a'), track('b')];
    const { host } = setup({ filteredPlaylist: list, currentTrack: list[0] });
    const element = target();
    element.focus();
    const user = userEvent.setup();
    await user.keyboard(' ');
    // A focused button is pressed by Space as by a click; playback is not toggled.
    expect(host.callsOf('Play').map((call) => call[0])).not.toContain('a');
    expect(host.callsOf('Stop')).toEqual([]);
  });

  it('edits the auto-play minutes: refuses 0, never goes below 1, and counts down while active', async () => {
    const view = setup({ currentTrack: track('a') });
    const user = userEvent.setup();
    const minutes = screen.getByLabelText('Auto-play minutes') as HTMLInputElement;
    expect(minutes.value).toBe('2');
    await user.clear(minutes);
    await user.type(minutes, '0');
    expect(view.store.getState().timeout.autoPlayTimeout).toBe(120000);
    await user.clear(minutes);
    await user.type(minutes, '3');
    expect(view.store.getState().timeout.autoPlayTimeout).toBe(180000);
    await user.click(screen.getByRole('button', { name: 'Decrease minutes' }));
    await user.click(screen.getByRole('button', { name: 'Decrease minutes' }));
    await user.click(screen.getByRole('button', { name: 'Decrease minutes' }));
    expect(view.store.getState().timeout.autoPlayTimeout).toBe(60000);
    await user.click(screen.getByRole('button', { name: 'Increase minutes' }));
    expect(view.store.getState().timeout.autoPlayTimeout).toBe(120000);
    view.unmount();

    setup({ currentTrack: track('a') }, { isActive: true, remainingTime: 119000 });
    expect(screen.getByText('1:59')).toBeTruthy();
    expect(screen.queryByLabelText('Auto-play minutes')).toBeNull();
  });

  it('before anything played, says nothing plays instead of showing the first row; Play starts that row', async () => {
    const list = [track('a'), track('b')];
    const { host, store } = setup({ filteredPlaylist: list });
    await waitFor(() => expect(host.callsOf('GetStatus')).toHaveLength(1));
    expect(screen.getByText('Pick a track to start')).toBeTruthy();
    expect(screen.getByText('Not playing')).toBeTruthy();
    expect(screen.queryByText('Song a')).toBeNull();
    expect(screen.queryByText('BPM:')).toBeNull();
    expect(store.getState().player.currentTrack.trackId).toBeNull();

    await userEvent.click(screen.getByRole('button', { name: 'Play' }));
    await waitFor(() => expect(host.callsOf('Play').map((args) => args[0])).toEqual(['a']));
    expect(await screen.findByText('Song a')).toBeTruthy();
    expect(screen.queryByText('Pick a track to start')).toBeNull();
  });
});
