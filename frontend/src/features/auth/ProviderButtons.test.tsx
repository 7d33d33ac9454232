import { describe, expect, it, vi } from 'vitest';
import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';
import { setReportedServerURL } from '../../api/baseUrl';
import { kBrowserNotOpened, kProviderSignInTimedOut, ProviderButtons } from './ProviderButtons';
import { kBridgeTimeLimitMs } from './session';

const unavailable =
  'Provider sign-in is unavailable because port 47679 is in use by another program. Sign in with your email and password.';

describe('provider buttons', () => {
  it.each(['Login with Google', 'Login with Facebook'])(
    'with the callback port held by another program, %s says why and opens no browser',
    async (button) => {
      const host = installHost(
        standardAnswers({
          AuthService: () => {
            throw new Error(unavailable);
          },
        }),
      );
      renderWithProviders(<ProviderButtons />);
      await userEvent.click(screen.getByRole('button', { name: button }));
      expect((await screen.findByRole('alert')).textContent).toBe(unavailable);
      expect(host.callsOf('OpenURL')).toEqual([]);
    },
  );

  it('with the callback service running, a press opens the sign-in and shows nothing', async () => {
    setReportedServerURL('http://api.test');
    const host = installHost(standardAnswers());
    renderWithProviders(<ProviderButtons />);
    await userEvent.click(screen.getByRole('button', { name: 'Login with Facebook' }));
    await waitFor(() => expect(host.callsOf('OpenURL')).toEqual([['http://api.test/auth/desktop/facebook']]));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a program that never answers leaves the button busy only until the limit, then says so', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const host = installHost(standardAnswers({ AuthService: () => new Promise(() => {}) }));
    renderWithProviders(<ProviderButtons />);
    const google = screen.getByRole('button', { name: 'Login with Google' });
    await userEvent.click(google);
    expect(google.getAttribute('aria-busy')).toBe('true');
    // One sign-in at a time: a press meanwhile starts nothing more.
    await userEvent.click(screen.getByRole('button', { name: 'Login with Facebook' }));
    expect(host.callsOf('AuthService')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(kBridgeTimeLimitMs));
    expect((await screen.findByRole('alert')).textContent).toBe(kProviderSignInTimedOut);
    expect(google.getAttribute('aria-busy')).toBe('false');
    expect(host.callsOf('OpenURL')).toEqual([]);
  });

  it('a browser that could not be opened is said, with the reason', async () => {
    setReportedServerURL('http://api.test');
    installHost(
      standardAnswers({
        OpenURL: () => {
          throw new Error('error opening url: no handler');
        },
      }),
    );
    renderWithProviders(<ProviderButtons />);
    await userEvent.click(screen.getByRole('button', { name: 'Login with Facebook' }));
    expect((await screen.findByRole('alert')).textContent).toBe(`${kBrowserNotOpened}: error opening url: no handler`);
  });
});
