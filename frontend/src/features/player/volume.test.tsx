import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, onTestFinished } from 'vitest';
import type { Track, VolumeSetting } from '../../bridge/bridge';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';
import { PlayerPanel } from './PlayerPanel';
import { initialPlayerState } from './playerSlice';
import { atLevel, createVolumeSender, kUnmuteVolume, stepped, toggledMute } from './volume';

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
}

describe('volume rules', () => {
  it.each<[string, VolumeSetting, VolumeSetting]>([
    ['up a step', stepped({ volume: 0.5, muted: false }, 'up'), { volume: 0.55, muted: false }],
    ['up stops at full', stepped({ volume: 0.98, muted: false }, 'up'), { volume: 1, muted: false }],
    ['up unmutes from the level kept', stepped({ volume: 0.4, muted: true }, 'up'), { volume: 0.45, muted: false }],
    ['down a step, in hundredths', stepped({ volume: 0.15, muted: false }, 'down'), { volume: 0.1, muted: false }],
    ['down stops at 0', stepped({ volume: 0.02, muted: false }, 'down'), { volume: 0, muted: false }],
    ['down leaves a mute on', stepped({ volume: 0.4, muted: true }, 'down'), { volume: 0.35, muted: true }],
    ['mute keeps the level', toggledMute({ volume: 0.7, muted: false }), { volume: 0.7, muted: true }],
    ['unmute brings it back', toggledMute({ volume: 0.7, muted: true }), { volume: 0.7, muted: false }],
    ['unmute at 0 is audible', toggledMute({ volume: 0, muted: true }), { volume: kUnmuteVolume, muted: false }],
    ['the slider unmutes', atLevel(0.333), { volume: 0.33, muted: false }],
    ['the slider stays in range', atLevel(1.4), { volume: 1, muted: false }],
  ])('%s', (_, actual, expected) => {
    expect(actual).toEqual(expected);
  });

  it('sends one setting at a time and ends on the newest, whatever order answers would come in', async () => {
    const sent: VolumeSetting[] = [];
    const answers: ReturnType<typeof deferred>[] = [];
    const send = createVolumeSender((setting) => {
      sent.push(setting);
      const answer = deferred();
      answers.push(answer);
      return answer.promise;
    });
    send({ volume: 0.5, muted: false });
    send({ volume: 0.4, muted: false });
    send({ volume: 0.3, muted: false });
    expect(sent).toEqual([{ volume: 0.5, muted: false }]);
    answers[0].resolve();
    await waitFor(() => expect(sent).toHaveLength(2));
    expect(sent[1]).toEqual({ volume: 0.3, muted: false });
    answers[1].resolve();
    await Promise.resolve();
    send({ volume: 0.2, muted: true });
    await waitFor(() => expect(sent).toHaveLength(3));
    expect(sent[2]).toEqual({ volume: 0.2, muted: true });
  });
});

function track(id: string): Track {
  return {
    trackId: id,
    trackName: `Song ${id}`,
    trackAuthor: 'Someone',
    fileNamesSorted: [['a.ogg']],
    coverSrc: '',
    downloaded: true,
  };
}

function setup(stored: VolumeSetting = { volume: 0.6, muted: false }) {
  const host = installHost(
    standardAnswers({
      GetStatus: () => ({ isPlaying: false, currentTrackId: '' }),
      GetTrack: (id) => ({ trackId: id, downloaded: true }),
      GetVolume: () => stored,
      SetPlaybackSettings: () => null,
      Play: () => null,
      Stop: () => null,
    }),
  );
  localStorage.setItem('accessToken', 'token');
  const list = [track('a'), track('b'), track('c')];
  const view = renderWithProviders(<PlayerPanel />, {
    player: { ...initialPlayerState, filteredPlaylist: list, currentTrack: list[0] },
  });
  const slider = () => screen.getByRole('slider', { name: 'Volume' });
  return { host, slider, ...view };
}

function addToPage(html: string): HTMLElement {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  document.body.appendChild(holder);
  onTestFinished(() => holder.remove());
  return holder.firstElementChild as HTMLElement;
}

describe('the volume in the NOW PLAYING panel', () => {
  it('shows the stored volume, and its slider and mute button set it', async () => {
    const { host, slider } = setup();
    await waitFor(() => expect(slider().getAttribute('aria-valuenow')).toBe('60'));
    const user = userEvent.setup();

    act(() => slider().focus());
    await user.keyboard('{ArrowRight}');
    await waitFor(() => expect(host.callsOf('SetVolume')).toEqual([[0.61, false]]));
    expect(slider().getAttribute('aria-valuenow')).toBe('61');

    await user.click(screen.getByRole('button', { name: 'Mute' }));
    await waitFor(() => expect(host.callsOf('SetVolume').at(-1)).toEqual([0.61, true]));
    expect(slider().getAttribute('aria-valuenow')).toBe('0');
    expect(slider().getAttribute('aria-valuetext')).toBe('Muted');

    await user.click(screen.getByRole('button', { name: 'Unmute' }));
    await waitFor(() => expect(host.callsOf('SetVolume').at(-1)).toEqual([0.61, false]));
    expect(slider().getAttribute('aria-valuenow')).toBe('61');
  });

  it('follows the volume the desktop sets, without sending it back', async () => {
    const { host, slider, store } = setup();
    await waitFor(() => expect(slider().getAttribute('aria-valuenow')).toBe('60'));
    act(() => host.deliver('volumeChanged', { volume: 0.25, muted: false }));
    expect(slider().getAttribute('aria-valuenow')).toBe('25');
    act(() => host.deliver('volumeChanged', { volume: 'loud' }));
    expect(store.getState().volume).toEqual({ volume: 0.25, muted: false });
    expect(host.callsOf('SetVolume')).toEqual([]);
  });
});

describe('keyboard shortcuts', () => {
  it('step the volume, mute, and change track while the focus is on the page', async () => {
    const { host, slider, store } = setup({ volume: 0.5, muted: false });
    await waitFor(() => expect(slider().getAttribute('aria-valuenow')).toBe('50'));
    fireEvent.keyDown(document.body, { key: 'ArrowUp' });
    fireEvent.keyDown(document.body, { key: 'ArrowUp', repeat: true });
    expect(store.getState().volume).toEqual({ volume: 0.6, muted: false });
    fireEvent.keyDown(document.body, { key: '-' });
    fireEvent.keyDown(document.body, { key: 'm' });
    expect(store.getState().volume).toEqual({ volume: 0.55, muted: true });
    await waitFor(() => expect(host.callsOf('SetVolume').at(-1)).toEqual([0.55, true]));

    fireEvent.keyDown(document.body, { key: 'n' });
    await waitFor(() => expect(host.callsOf('Play').at(-1)?.[0]).toBe('b'));
    fireEvent.keyDown(document.body, { key: 'p' });
    await waitFor(() => expect(host.callsOf('Play').at(-1)?.[0]).toBe('a'));
    // Held down, a track key changes the track once.
    const plays = host.callsOf('Play').length;
    fireEvent.keyDown(document.body, { key: 'n', repeat: true });
    expect(host.callsOf('Play')).toHaveLength(plays);
  });

  it('leave every key to a text field, and Escape leaves it', async () => {
    const { host, store } = setup();
    const field = addToPage('<input type="text" class="track-list__search" aria-label="Search">') as HTMLInputElement;
    const user = userEvent.setup();
    await user.click(field);
    await user.keyboard('nm p/?{ArrowUp}');
    expect(field.value).toBe('nm p/?');
    expect(store.getState().volume.muted).toBe(false);
    expect(host.callsOf('Play')).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.keyboard('{Escape}');
    expect(document.activeElement).not.toBe(field);

    // "/" and Ctrl+F from the page go to the search field.
    fireEvent.keyDown(document.body, { key: '/' });
    expect(document.activeElement).toBe(field);
    field.blur();
    fireEvent.keyDown(document.body, { key: 'f', ctrlKey: true });
    expect(document.activeElement).toBe(field);
  });

  it('are listed by "?" and by the button, in a dialog that keeps the keys and closes with Escape', async () => {
    const { host, store } = setup();
    const user = userEvent.setup();
    expect(screen.getByRole('button', { name: 'Play' }).getAttribute('aria-keyshortcuts')).toBe('Space');
    fireEvent.keyDown(document.body, { key: '?' });
    const dialog = await screen.findByRole('dialog', { name: 'Keyboard shortcuts' });
    expect(dialog.textContent).toContain('Next track');
    expect(dialog.textContent).toContain('Ctrl+F');
    fireEvent.keyDown(dialog, { key: 'm' });
    fireEvent.keyDown(dialog, { key: ' ' });
    expect(store.getState().volume.muted).toBe(false);
    expect(host.callsOf('Play')).toEqual([]);
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    await user.click(screen.getByRole('button', { name: 'Keyboard shortcuts' }));
    expect(await screen.findByRole('dialog', { name: 'Keyboard shortcuts' })).toBeTruthy();
  });
});
