// What one account leaves for the next: nothing. Answers that arrive after
// the user moved on change nothing either.
import { describe, expect, it, vi } from 'vitest';
import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Page } from '../shell/Page';
import { Toasts } from '../../ui/Toasts';
import { initialPageState } from '../../ui/pageSlice';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { fakeServer } from '../../test/fakeServer';
import { makeTestStore, renderWithProviders } from '../../test/renderWithProviders';
import { setConversions } from '../conversions/conversionSlice';
import { setAutoPlayTimeout, updateTimeoutState } from '../player/timeoutSlice';
import { takeStartToken } from '../player/playbackControllers';
import { loadProfile, signOut } from './session';

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((ok) => (resolve = ok));
  return { promise, resolve };
}

const signInAnswer = { id: '1', accessToken: 'tok', firstName: 'Ann', lastName: 'Lee', email: 'ann@example.com' };

describe('sign-out', () => {
  it('forgets the conversions, the countdown (keeping the chosen minutes) and every start in flight', async () => {
    installHost();
    const store = makeTestStore();
    store.dispatch(setConversions([{ id: 'c1', status: 'SUCCESS', track_name: 'Mine', created_at: '2026-01-01T00:00:00Z', download_url: 'http://store/c1?sig=1' }]));
    store.dispatch(setAutoPlayTimeout(60000));
    store.dispatch(updateTimeoutState({ isActive: true, remainingTime: 97000, progress: 20 }));
    const start = takeStartToken({ getState: store.getState });
    await store.dispatch(signOut());
    expect(store.getState().conversion).toMatchObject({ conversions: [], receivedAt: {}, pollingActive: false });
    expect(store.getState().timeout).toMatchObject({ isActive: false, remainingTime: 0, progress: 0, autoPlayTimeout: 60000 });
    expect(start.isNewest()).toBe(false);
  });

  it('a profile answer arriving after Log Out leaves the user empty', async () => {
    installHost(standardAnswers({ CheckInternetConnection: () => true }));
    const answer = deferred<void>();
    fakeServer({ 'GET /api/user': async () => (await answer.promise, { body: signInAnswer }) });
    localStorage.setItem('accessToken', 'tok');
    const store = makeTestStore();
    const loading = store.dispatch(loadProfile());
    await vi.waitFor(() => expect(vi.mocked(fetch)).toHaveBeenCalled());
    await store.dispatch(signOut());
    answer.resolve();
    await loading;
    expect(store.getState().user).toMatchObject({ isLogged: false, email: '' });
  });
});

function showPage(page: 'login' | 'register', answers = standardAnswers()) {
  const host = installHost(answers);
  const rendered = renderWithProviders(
    <>
      <Page />
      <Toasts />
    </>,
    { page: { ...initialPageState, currentPage: page } },
  );
  return { host, ...rendered };
}

describe('sign-in answers', () => {
  it('an answer without a token is an error toast and signs nobody in', async () => {
    const user = userEvent.setup();
    fakeServer({ 'POST /api/user/login': () => ({ body: { email: 'ann@example.com' } }) });
    const { store, host } = showPage('login');
    await user.type(screen.getByPlaceholderText('Email'), 'ann@example.com');
    await user.type(screen.getByPlaceholderText('Password'), 'password1');
    await user.click(screen.getByRole('button', { name: 'Login' }));
    const toast = await screen.findByText('Login failed, please check credentials');
    expect(toast.closest('.Toastify__toast')?.className).toContain('Toastify__toast--error');
    expect(store.getState().page.currentPage).toBe('login');
    expect(localStorage.getItem('accessToken')).toBeNull();
    expect(host.callsOf('SaveToStore')).toEqual([]);
  });

  it('"Back to Login" during registration stays on the sign-in page when the answer comes', async () => {
    const user = userEvent.setup();
    const answer = deferred<void>();
    const server = fakeServer({ 'POST /api/user': async () => (await answer.promise, { status: 201, body: signInAnswer }) });
    const { store } = showPage('register');
    const values = { 'First Name': 'Ann', 'Last Name': 'Lee', Email: 'ann@example.com', Password: 'password1', 'Repeat Password': 'password1', Phone: '5551234' };
    for (const [placeholder, value] of Object.entries(values)) await user.type(screen.getByPlaceholderText(placeholder), value);
    await user.click(screen.getByRole('checkbox'));
    await user.click(screen.getByRole('button', { name: 'Register' }));
    await waitFor(() => expect(server.requests).toHaveLength(1));
    await user.click(screen.getByRole('button', { name: 'Back to Login' }));
    answer.resolve();
    const response = (await vi.mocked(fetch).mock.results[0].value) as Response;
    await vi.waitFor(() => expect(response.bodyUsed).toBe(true));
    await act(async () => {});
    expect(store.getState().page.currentPage).toBe('login');
    expect(localStorage.getItem('accessToken')).toBeNull();
  });

  it('a provider sign-in keeps the token and profile in the back end store as a password sign-in does', async () => {
    fakeServer({ 'GET /api/user': () => ({ body: signInAnswer }) });
    const { host, store } = showPage('login');
    act(() => host.deliver('googleCallback', JSON.stringify(signInAnswer)));
    await waitFor(() => expect(store.getState().page.currentPage).toBe('index'));
    expect(host.callsOf('SaveToStore')).toEqual(
      expect.arrayContaining([
        ['email', 'ann@example.com'],
        ['firstName', 'Ann'],
        ['lastName', 'Lee'],
        ['accessToken', 'tok'],
      ]),
    );
    expect(store.getState().user).toMatchObject({ isLogged: true, email: 'ann@example.com' });
  });
});
