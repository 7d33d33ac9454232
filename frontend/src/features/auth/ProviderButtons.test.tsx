import { describe, expect, it } from 'vitest';
import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';
import { setReportedServerURL } from '../../api/baseUrl';
import { ProviderButtons } from './ProviderButtons';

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
});
