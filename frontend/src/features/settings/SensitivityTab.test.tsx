import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, screen } from '@testing-library/react';
import { SensitivityTab, kPresetBlurMs } from './SensitivityTab';
import { installHost } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';
import { initialPlayerState } from '../player/playerSlice';

function values(store: ReturnType<typeof renderWithProviders>['store']) {
  const { accelerationSlope, decelerationSlope, reactionTime, selectedPlanet } = store.getState().player;
  return { accelerationSlope, decelerationSlope, reactionTime, planet: selectedPlanet?.name };
}

function showTab() {
  installHost();
  return renderWithProviders(<SensitivityTab />, { player: { ...initialPlayerState } });
}

describe('Input Sensitivity', () => {
  it('selects Earth and its values on first showing', () => {
    const { store } = showTab();
    expect(values(store)).toEqual({ accelerationSlope: 0.15, decelerationSlope: -0.33, reactionTime: 4000, planet: 'Earth' });
    expect(screen.getByText('4000 ms')).toBeTruthy();
    expect((screen.getByRole('combobox', { name: 'Planet Presets' }) as HTMLSelectElement).value).toBe('Earth');
  });

  it('applies a chosen preset only when the picture has been blurred for its time', () => {
    vi.useFakeTimers();
    const { store } = showTab();
    fireEvent.change(screen.getByRole('combobox', { name: 'Planet Presets' }), { target: { value: 'Jupiter' } });
    const picture = screen.getByRole('img');
    expect(picture.className).toContain('is-blurred');
    act(() => void vi.advanceTimersByTime(kPresetBlurMs - 1));
    expect(values(store).planet).toBe('Earth');
    act(() => void vi.advanceTimersByTime(1));
    expect(values(store)).toEqual({ accelerationSlope: 0.4, decelerationSlope: -0.15, reactionTime: 9000, planet: 'Jupiter' });
    expect(screen.getByRole('img').className).not.toContain('is-blurred');
    expect(screen.getByText('9000 ms')).toBeTruthy();
  });

  it('a released slider chooses Custom and keeps the value it was moved to', () => {
    vi.useFakeTimers();
    const { store } = showTab();
    const thumb = screen.getByRole('slider', { name: 'Reaction Time' });
    // Each page step moves the reaction time by ten steps of 100 ms.
    fireEvent.keyDown(thumb, { key: 'PageUp' });
    fireEvent.keyDown(thumb, { key: 'PageUp' });
    expect(values(store).reactionTime).toBe(6000);
    act(() => void vi.advanceTimersByTime(kPresetBlurMs));
    expect(values(store)).toEqual({ accelerationSlope: 0.15, decelerationSlope: -0.33, reactionTime: 6000, planet: 'Custom' });
    expect(store.getState().player.selectedPlanet?.reactionTime).toBe(6000);
  });

  it('keeps a preset chosen earlier when shown again', () => {
    installHost();
    const jupiter = { name: 'Jupiter', image: '', description: '', accelerationSlope: 0.4, decelerationSlope: -0.15, reactionTime: 9000 };
    const { store } = renderWithProviders(<SensitivityTab />, {
      player: { ...initialPlayerState, selectedPlanet: jupiter, reactionTime: 7000 },
    });
    expect(values(store)).toMatchObject({ planet: 'Jupiter', reactionTime: 7000 });
  });
});
