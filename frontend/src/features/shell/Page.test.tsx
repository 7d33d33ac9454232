import { describe, expect, it, vi } from 'vitest';
import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Page } from './Page';
import { RenderFailureBoundary } from './RenderFailureBoundary';
import { Toasts } from '../../ui/Toasts';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { fakeServer } from '../../test/fakeServer';
import { renderWithProviders } from '../../test/renderWithProviders';
import { initialPageState } from '../../ui/pageSlice';
import { kCrashText } from './CrashDialog';
import { kConfigUnavailable } from './startup';
import { kBridgeTimeLimitMs, kSignOutTimedOut } from '../auth/session';
import { setReportedAddresses } from '../../api/baseUrl';

describe('start-up', () => {
  it('without a token shows the sign-in page, reads the config and sends nothing to the API server', async () => {
    const host = installHost();
    const server = fakeServer();
    const { store } = renderWithProviders(<Page />);
    expect(await screen.findByRole('heading', { name: 'Login' })).toBeTruthy();
    await waitFor(() => expect(store.getState().config.serverURL).toBe('http://api.test'));
    expect(host.callsOf('GetAppConfig')).toHaveLength(1);
    expect(server.requests).toEqual([]);
  });

  it('with a token loads the profile from the reported server and shows the main screen', async () => {
    installHost();
    const server = fakeServer({
      'GET /api/user': () => ({ body: { id: '7', email: 'ann@example.com', firstName: 'Ann', lastName: 'Lee' } }),
    });
    localStorage.setItem('accessToken', 'token');
    const { store } = renderWithProviders(<Page />);
    expect(await screen.findByText('ann@example.com')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'MY PLAYLISTS' })).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'NOW PLAYING' })).toBeTruthy();
    // The playlists panel asks for its list too; the profile comes from the reported server.
    expect(server.requests.map((request) => request.url)).toContain('http://api.test/api/user');
    expect(store.getState().user).toMatchObject({ isLogged: true, id: '7' });
  });

  it('offline takes the profile from the store', async () => {
    const stored: Record<string, string> = { email: 'off@example.com', firstName: 'Off', lastName: 'Line' };
    installHost(standardAnswers({ CheckInternetConnection: () => false, LoadFromStore: (key) => stored[String(key)] ?? '' }));
    const server = fakeServer();
    localStorage.setItem('accessToken', 'token');
    renderWithProviders(<Page />);
    expect(await screen.findByText('off@example.com')).toBeTruthy();
    expect(server.requests.map((request) => request.url)).not.toContain('http://api.test/api/user');
  });

  it('a refused profile request signs out and asks to sign in again', async () => {
    const host = installHost();
    fakeServer({ 'GET /api/user': () => ({ status: 401, body: {} }) });
    localStorage.setItem('accessToken', 'revoked');
    renderWithProviders(
      <>
        <Page />
      </>,
    );
    expect(await screen.findByRole('heading', { name: 'Login' })).toBeTruthy();
    expect(await screen.findByText('Please re-login')).toBeTruthy();
    expect(localStorage.getItem('accessToken')).toBeNull();
    expect(host.callsOf('ClearStore').length).toBeGreaterThanOrEqual(1);
  });
});

describe('navigation', () => {
  it.each([
    ['login', 'Login'],
    ['register', 'Create Account'],
    ['index', null],
    ['somewhere-else', null],
  ])('page "%s" shows %s', async (page, heading) => {
    installHost();
    fakeServer({ 'GET /api/user': () => ({ body: {} }) });
    localStorage.setItem('accessToken', 'token');
    renderWithProviders(<Page />, { page: { ...initialPageState, currentPage: page } });
    if (heading) expect(await screen.findByRole('heading', { name: heading })).toBeTruthy();
    else expect(await screen.findByRole('heading', { name: 'NOW PLAYING' })).toBeTruthy();
  });
});

describe('sign-out', () => {
  it('"Log Out" empties storage and state and shows the sign-in page', async () => {
    const host = installHost(standardAnswers({ PerformLogout: () => Promise.reject(new Error('busy')) }));
    fakeServer({ 'GET /api/user': () => ({ body: { email: 'ann@example.com' } }) });
    localStorage.setItem('accessToken', 'token');
    const { store } = renderWithProviders(<Page />);
    await screen.findByText('ann@example.com');
    await userEvent.click(screen.getByRole('button', { name: 'Log Out' }));
    expect(await screen.findByRole('heading', { name: 'Login' })).toBeTruthy();
    expect(localStorage.length).toBe(0);
    expect(store.getState().user.email).toBe('');
    expect(host.callsOf('PerformLogout')).toHaveLength(1);
  });

  it('"Log Out" ignores a second click, and a program that never answers still signs out with an error after the limit', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const host = installHost(standardAnswers({ PerformLogout: () => new Promise(() => {}) }));
    fakeServer({ 'GET /api/user': () => ({ body: { email: 'ann@example.com' } }) });
    localStorage.setItem('accessToken', 'token');
    renderWithProviders(
      <>
        <Page />
        <Toasts />
      </>,
    );
    await screen.findByText('ann@example.com');
    await userEvent.dblClick(screen.getByRole('button', { name: 'Log Out' }));
    expect(host.callsOf('PerformLogout')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(kBridgeTimeLimitMs));
    expect(await screen.findByRole('heading', { name: 'Login' })).toBeTruthy();
    expect(await screen.findByText(kSignOutTimedOut)).toBeTruthy();
  });

  it('a program that never reports its configuration shows an error and sends no authenticated request', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    setReportedAddresses({});
    installHost(standardAnswers({ GetAppConfig: () => new Promise(() => {}) }));
    const server = fakeServer({ 'GET /api/user': () => ({ body: { email: 'ann@example.com' } }) });
    localStorage.setItem('accessToken', 'token');
    renderWithProviders(
      <>
        <Page />
        <Toasts />
      </>,
    );
    await act(() => vi.advanceTimersByTimeAsync(kBridgeTimeLimitMs));
    expect(await screen.findByText(kConfigUnavailable)).toBeTruthy();
    expect(server.requests).toEqual([]);
  });
});

describe('crash dialog', () => {
  it.each([
    ['quits the application', () => undefined, false],
    ['closes the window when quitting fails', () => Promise.reject(new Error('no')), true],
  ])('shows over the Settings dialog and its button %s', async (_, quit, closes) => {
    const host = installHost(standardAnswers({ QuitApplication: quit }));
    fakeServer({ 'GET /api/user': () => ({ body: {} }) });
    const close = vi.spyOn(window, 'close').mockImplementation(() => {});
    localStorage.setItem('accessToken', 'token');
    renderWithProviders(<Page />);
    await userEvent.click(await screen.findByRole('button', { name: 'Settings' }));
    expect(await screen.findByRole('dialog', { name: 'Settings' })).toBeTruthy();

    act(() => host.deliver('panic:occurred'));
    const crash = await screen.findByRole('alertdialog', { name: 'Something went wrong' });
    expect(within(crash).getByText(kCrashText)).toBeTruthy();
    await userEvent.keyboard('{Escape}');
    expect(screen.getByRole('alertdialog')).toBeTruthy();

    await userEvent.click(within(crash).getByRole('button', { name: 'Close Application' }));
    await waitFor(() => expect(host.callsOf('QuitApplication')).toHaveLength(1));
    await waitFor(() => expect(close).toHaveBeenCalledTimes(closes ? 1 : 0));
  });
});

describe('render failure', () => {
  it('replaces the content, tells the user, and keeps the toasts alive', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    function Broken(): never {
      throw new Error('bad view');
    }
    renderWithProviders(
      <>
        <RenderFailureBoundary>
          <Broken />
        </RenderFailureBoundary>
        <Toasts />
      </>,
    );
    expect(await screen.findByRole('heading', { name: 'Something went wrong.' })).toBeTruthy();
    expect(await screen.findByText('Oops! Something went wrong!')).toBeTruthy();
  });
});
