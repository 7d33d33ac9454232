import { describe, expect, it } from 'vitest';
import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'react-toastify';
import { AccountSettings } from './AccountSettings';
import { Toasts } from '../../ui/Toasts';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { fakeServer } from '../../test/fakeServer';
import { renderWithProviders } from '../../test/renderWithProviders';
import { initialUserState } from './userSlice';

const user = { ...initialUserState, isLogged: true, email: 'ann@example.com', firstName: 'Ann', lastName: 'Lee', phoneNumber: '1' };

function showTab() {
  const host = installHost(standardAnswers());
  localStorage.setItem('accessToken', 'tok');
  const view = renderWithProviders(
    <>
      <AccountSettings />
      <Toasts />
    </>,
    { user },
  );
  return { host, ...view };
}

describe('Account Settings', () => {
  it('updates the profile from the filled-in fields', async () => {
    const server = fakeServer({ 'PUT /api/user': () => ({ body: { firstName: 'Anna', lastName: 'Lee', phoneNumber: '2' } }) });
    const { store } = showTab();
    const first = screen.getByLabelText('First Name') as HTMLInputElement;
    expect(first.value).toBe('Ann');
    await userEvent.clear(first);
    await userEvent.type(first, 'Anna');
    await userEvent.click(screen.getByRole('button', { name: 'Update Profile' }));
    expect(await screen.findByText('Profile updated successfully')).toBeTruthy();
    expect(server.requests[0]).toMatchObject({ method: 'PUT', body: { firstName: 'Anna', lastName: 'Lee', phoneNumber: '1' } });
    expect(server.requests[0].headers.Authorization).toBe('Bearer tok');
    expect(store.getState().user).toMatchObject({ firstName: 'Anna', phoneNumber: '2', email: 'ann@example.com', isLogged: true });
  });

  it('changes the email, empties its fields, and reports the server reason on failure', async () => {
    let refuse = false;
    fakeServer({
      'PUT /api/user/email': (request) =>
        refuse ? { status: 400, body: { Msg: 'Wrong password' } } : { body: { email: (request.body as { email: string }).email } },
    });
    const { store, host } = showTab();
    await userEvent.click(screen.getByRole('tab', { name: 'Email' }));
    expect(screen.getByRole('tab', { name: 'Email' }).getAttribute('aria-selected')).toBe('true');
    expect((screen.getByLabelText('Current Email') as HTMLInputElement).value).toBe('ann@example.com');
    await userEvent.type(screen.getByPlaceholderText('Enter new email address'), 'new@example.com');
    await userEvent.type(screen.getByPlaceholderText('Enter your current password'), 'password1');
    await userEvent.click(screen.getByRole('button', { name: 'Update Email' }));
    expect(await screen.findByText('Email updated successfully')).toBeTruthy();
    expect(store.getState().user.email).toBe('new@example.com');
    // An offline start shows the new address.
    expect(host.callsOf('SaveToStore')).toEqual([['email', 'new@example.com']]);
    expect((screen.getByPlaceholderText('Enter new email address') as HTMLInputElement).value).toBe('');

    refuse = true;
    await userEvent.type(screen.getByPlaceholderText('Enter new email address'), 'x@example.com');
    await userEvent.type(screen.getByPlaceholderText('Enter your current password'), 'bad');
    await userEvent.click(screen.getByRole('button', { name: 'Update Email' }));
    expect(await screen.findByText('Wrong password')).toBeTruthy();
  });

  it.each([
    ['different new passwords', 'password1', 'password2', 'New passwords do not match'],
    ['a short new password', 'short', 'short', 'Password must be between 8-20 characters'],
    // Pasted whole: the field does not cut it to 20 and let it through.
    ['a 21-character new password', 'abcdefghij0123456789x', 'abcdefghij0123456789x', 'Password must be between 8-20 characters'],
  ])('refuses %s without a request', async (_, next, confirm, text) => {
    const server = fakeServer();
    showTab();
    await userEvent.click(screen.getByRole('tab', { name: 'Password' }));
    await userEvent.type(screen.getByPlaceholderText('Enter current password'), 'old-password');
    await userEvent.type(screen.getByPlaceholderText('Enter new password'), next);
    await userEvent.type(screen.getByPlaceholderText('Confirm new password'), confirm);
    // Submitted as a person would, past the fields' own length hints.
    screen.getByRole('button', { name: 'Update Password' }).closest('form')!.requestSubmit();
    expect(await screen.findByText(text)).toBeTruthy();
    expect(server.requests).toEqual([]);
  });

  it('changes the password and empties the fields', async () => {
    const server = fakeServer({ 'PUT /api/user/password': () => ({ body: {} }) });
    showTab();
    // From the first tab to the third with the arrow keys alone.
    screen.getByRole('tab', { name: 'Profile' }).focus();
    await userEvent.keyboard('{ArrowRight}{ArrowRight}');
    expect(screen.getByRole('tab', { name: 'Password' }).getAttribute('aria-selected')).toBe('true');
    await userEvent.type(screen.getByPlaceholderText('Enter current password'), 'old-password');
    await userEvent.type(screen.getByPlaceholderText('Enter new password'), 'new-password');
    await userEvent.type(screen.getByPlaceholderText('Confirm new password'), 'new-password');
    await userEvent.click(screen.getByRole('button', { name: 'Update Password' }));
    expect(await screen.findByText('Password updated successfully')).toBeTruthy();
    expect(server.requests[0].body).toEqual({ oldPassword: 'old-password', newPassword: 'new-password', newPasswordConfirm: 'new-password' });
    await waitFor(() => expect((screen.getByPlaceholderText('Enter new password') as HTMLInputElement).value).toBe(''));
  });

  it.each([
    ['Profile', 'Update Profile', 'PUT /api/user', 'Failed to update profile'],
    ['Password', 'Update Password', 'PUT /api/user/password', 'Failed to update password'],
  ])('a change the server refuses because the session ended signs out without a toast about the change (%s)', async (tab, button, route, text) => {
    fakeServer({ [route]: () => ({ status: 401, body: { Msg: 'Unauthorized' } }) });
    const { host, store } = showTab();
    await userEvent.click(screen.getByRole('tab', { name: tab }));
    if (tab === 'Password') {
      await userEvent.type(screen.getByPlaceholderText('Enter current password'), 'old-password');
      await userEvent.type(screen.getByPlaceholderText('Enter new password'), 'new-password');
      await userEvent.type(screen.getByPlaceholderText('Confirm new password'), 'new-password');
    }
    await userEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(screen.getByRole('button', { name: button })).toHaveProperty('disabled', false));
    expect(store.getState().user.signedOutBecause).toBe('sessionEnded');
    expect(host.callsOf('PerformLogout')).toEqual([['keepDownloads']]);
    // Toasts show in order: once a later one is up, an earlier one would be too.
    toast.info('later');
    expect(await screen.findByText('later')).toBeTruthy();
    expect(screen.queryByText(text)).toBeNull();
    expect(screen.queryByText('Unauthorized')).toBeNull();
  });
});
