import { describe, expect, it } from 'vitest';
import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { SettingsDialog } from './SettingsDialog';
import { installHost } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';
import { initialPlayerState } from '../player/playerSlice';
import { Toasts } from '../../ui/Toasts';
import { notify } from '../../ui/notify';
import { act } from '@testing-library/react';

function openSettings(activeSettingsTab: 'account' | 'sources' = 'account') {
  installHost();
  return renderWithProviders(<SettingsDialog />, {
    player: { ...initialPlayerState, isSettingsModalOpen: true, activeSettingsTab },
  });
}

describe('Settings dialog', () => {
  it('opens on the store tab, switches from the menu, and closing resets to Account Settings', async () => {
    const { store } = openSettings('sources');
    expect(screen.getByRole('heading', { name: 'Input Sources' })).toBeTruthy();
    await userEvent.click(screen.getByRole('tab', { name: 'Account Settings' }));
    expect(screen.getByRole('heading', { name: 'Account Settings' })).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Account Settings' }).getAttribute('aria-selected')).toBe('true');
    // The arrow keys move between the sections as between tabs.
    await userEvent.keyboard('{ArrowDown}');
    expect(screen.getByRole('tab', { name: 'Input Sensitivity' }).getAttribute('aria-selected')).toBe('true');
    expect(document.activeElement).toBe(screen.getByRole('tab', { name: 'Input Sensitivity' }));
    await userEvent.click(screen.getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(store.getState().player).toMatchObject({ isSettingsModalOpen: false, activeSettingsTab: 'account' });
  });

  it('closes from its backdrop but not from a click inside', async () => {
    const { store } = openSettings();
    await userEvent.click(screen.getByRole('heading', { name: 'Settings' }));
    expect(store.getState().player.isSettingsModalOpen).toBe(true);
    const backdrop = document.querySelector('.modal-backdrop') as HTMLElement;
    await userEvent.pointer({ keys: '[MouseLeft]', target: backdrop });
    await waitFor(() => expect(store.getState().player.isSettingsModalOpen).toBe(false));
  });

  it('stays open when a toast above it is clicked', async () => {
    installHost();
    const { store } = renderWithProviders(
      <>
        <SettingsDialog />
        <Toasts />
      </>,
      { player: { ...initialPlayerState, isSettingsModalOpen: true } },
    );
    act(() => void notify('success', 'Profile updated successfully'));
    await userEvent.click(await screen.findByText('Profile updated successfully'));
    expect(store.getState().player.isSettingsModalOpen).toBe(true);
  });
});
