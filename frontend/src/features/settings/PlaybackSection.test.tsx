import { describe, expect, it } from 'vitest';
import { fireEvent, renderHook, screen, waitFor } from '@testing-library/react';
import { SensitivityTab } from './SensitivityTab';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';
import { initialPlayerState } from '../player/playerSlice';
import { parsePlaybackSettings, useRestoredPlaybackSettings } from '../player/playbackSettings';

function showTab(stored: Record<string, string> = {}) {
  const host = installHost(
    standardAnswers({
      LoadFromStore: (key) => stored[String(key)] ?? '',
      SaveToStore: (key, value) => void (stored[String(key)] = String(value)),
      SetPlaybackSettings: () => null,
    }),
  );
  renderWithProviders(<SensitivityTab />, { player: { ...initialPlayerState } });
  return host;
}

const levelChanges = () => screen.getByRole('combobox', { name: 'Level changes' }) as HTMLSelectElement;

describe('Playback settings', () => {
  it('offers the four level-change timings and the crossfade, at their defaults when nothing is stored', async () => {
    showTab();
    expect(screen.getByRole('heading', { name: 'Playback' })).toBeTruthy();
    expect([...levelChanges().options].map((option) => option.text)).toEqual([
      'At once',
      'On the next beat',
      'On the next bar',
      'At the end of the cycle',
    ]);
    expect(levelChanges().value).toBe('now');
    const slider = screen.getByRole('slider', { name: 'Crossfade between tracks' });
    expect(slider.getAttribute('aria-valuemin')).toBe('0');
    expect(slider.getAttribute('aria-valuemax')).toBe('12');
    expect(screen.getByText('0 s')).toBeTruthy();
  });

  it('shows what the store kept and sends and stores every change', async () => {
    const stored = { levelChanges: 'bar', crossfadeSeconds: '4' };
    const host = showTab(stored);
    await waitFor(() => expect(levelChanges().value).toBe('bar'));
    expect(screen.getByText('4 s')).toBeTruthy();

    fireEvent.change(levelChanges(), { target: { value: 'cycle' } });
    await waitFor(() => expect(host.callsOf('SetPlaybackSettings')).toEqual([['cycle', 4]]));
    expect(stored.levelChanges).toBe('cycle');

    // One step up from the keyboard, released at once: 5 s.
    const slider = screen.getByRole('slider', { name: 'Crossfade between tracks' });
    fireEvent.keyDown(slider, { key: 'ArrowRight' });
    await waitFor(() => expect(host.callsOf('SetPlaybackSettings').at(-1)).toEqual(['cycle', 5]));
    expect(stored.crossfadeSeconds).toBe('5');
    expect(screen.getByText('5 s')).toBeTruthy();
  });

  it('hands the stored settings to the back end when the main screen starts', async () => {
    const host = installHost(
      standardAnswers({
        LoadFromStore: (key) => ({ levelChanges: 'beat', crossfadeSeconds: '7' })[String(key)] ?? '',
        SetPlaybackSettings: () => null,
      }),
    );
    renderHook(() => useRestoredPlaybackSettings());
    await waitFor(() => expect(host.callsOf('SetPlaybackSettings')).toEqual([['beat', 7]]));
  });

  it.each([
    ['beat', '12', { levelChanges: 'beat', crossfadeSeconds: 12 }],
    ['', '', { levelChanges: 'now', crossfadeSeconds: 0 }],
    ['sometimes', '13', { levelChanges: 'now', crossfadeSeconds: 0 }],
    ['bar', '2.5', { levelChanges: 'bar', crossfadeSeconds: 0 }],
    ['cycle', '-1', { levelChanges: 'cycle', crossfadeSeconds: 0 }],
  ])('stored %o and %o read as %o', (grid, seconds, expected) => {
    expect(parsePlaybackSettings(grid, seconds)).toEqual(expected);
  });
});
