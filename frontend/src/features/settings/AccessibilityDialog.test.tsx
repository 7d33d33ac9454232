import { describe, expect, it, vi } from 'vitest';
import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { AccessibilityDialog, kGrantedCloseMs } from './AccessibilityDialog';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';
import { initialUIState } from '../../ui/uiSlice';

describe('accessibility permission dialog', () => {
  it('confirms a granted permission, restarts the listener and closes itself', async () => {
    let granted = false;
    const host = installHost(
      standardAnswers({
        CheckAccessibilityPermission: () => ({ isGranted: granted, platform: 'darwin' }),
        RequestAccessibilityPermission: () => undefined,
        RestartEventListener: () => undefined,
      }),
    );
    const { store } = renderWithProviders(<AccessibilityDialog />, { UI: { ...initialUIState, showAccessibilityModal: true } });
    await userEvent.click(screen.getByRole('button', { name: 'Open System Preferences' }));
    expect(host.callsOf('RequestAccessibilityPermission')).toHaveLength(1);

    await userEvent.click(screen.getByRole('button', { name: 'Check Permission' }));
    expect(screen.getByText('Check the box next to Sonavell')).toBeTruthy();
    expect(host.callsOf('RestartEventListener')).toHaveLength(0);

    granted = true;
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await userEvent.click(screen.getByRole('button', { name: 'Check Permission' }));
    await screen.findByText('Permission granted! Please restart the app to apply changes.');
    expect(screen.queryByRole('button', { name: 'Open System Preferences' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Restart App' })).toBeTruthy();
    expect(host.callsOf('RestartEventListener')).toHaveLength(1);
    // Once confirmed, the backdrop no longer closes it.
    await userEvent.pointer({ keys: '[MouseLeft]', target: document.querySelector('.modal-backdrop') as HTMLElement });
    expect(store.getState().UI.showAccessibilityModal).toBe(true);
    act(() => void vi.advanceTimersByTime(kGrantedCloseMs));
    await waitFor(() => expect(store.getState().UI.showAccessibilityModal).toBe(false));
  });

  it('closes from its backdrop before the permission is confirmed', async () => {
    installHost();
    const { store } = renderWithProviders(<AccessibilityDialog />, { UI: { ...initialUIState, showAccessibilityModal: true } });
    await userEvent.pointer({ keys: '[MouseLeft]', target: document.querySelector('.modal-backdrop') as HTMLElement });
    await waitFor(() => expect(store.getState().UI.showAccessibilityModal).toBe(false));
  });
});
