import { describe, expect, it, vi } from 'vitest';
import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { AccessibilityDialog, kGrantedCloseMs } from './AccessibilityDialog';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';
import { initialUIState } from '../shell/uiSlice';
import { makeTestStore } from '../../test/renderWithProviders';
import { startMainScreen } from '../shell/startup';
import { fakeServer } from '../../test/fakeServer';

describe('accessibility permission dialog', () => {
  it.each([
    ['darwin', false, true],
    ['darwin', true, false],
    ['linux', false, false],
  ])('start-up on %s with permission %s opens it: %s', async (platform, isGranted, opens) => {
    installHost(standardAnswers({ CheckAccessibilityPermission: () => ({ isGranted, platform }) }));
    fakeServer({});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('accessToken', 'token');
    const store = makeTestStore();
    await store.dispatch(startMainScreen());
    expect(store.getState().UI.showAccessibilityModal).toBe(opens);
  });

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
    await screen.findByText('✓ Permission granted! Please restart the app to apply changes.');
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
