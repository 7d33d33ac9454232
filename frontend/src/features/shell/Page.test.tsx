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
import { kBridgeTimeLimitMs, kSessionEnded, kSignOutTimedOut } from '../auth/session';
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

  it('a refused profile request signs out keeping the downloads, and the sign-in page says why until the next sign-in', async () => {
    const host = installHost();
    // Read at each request, so the server can change its answers later on.
    const routes: NonNullable<Parameters<typeof fakeServer>[0]> = { 'GET /api/user': () => ({ status: 401, body: {} }) };
    fakeServer(routes);
    localStorage.setItem('accessToken', 'revoked');
    renderWithProviders(
      <>
        <Page />
        <Toasts />
      </>,
    );
    expect(await screen.findByRole('heading', { name: 'Login' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe(kSessionEnded);
    expect(await screen.findByText('Please re-login')).toBeTruthy();
    expect(localStorage.getItem('accessToken')).toBeNull();
    expect(host.callsOf('ClearStore').length).toBeGreaterThanOrEqual(1);
    expect(host.callsOf('PerformLogout')).toEqual([['keepDownloads']]);

    // Going to the registration page and back does not explain it away; signing in does.
    await userEvent.click(screen.getByRole('button', { name: 'Register' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Back to Login' }));
    expect(screen.getByText(kSessionEnded)).toBeTruthy();
    routes['POST /api/user/login'] = () => ({ body: { accessToken: 'fresh', email: 'ann@example.com' } });
    routes['GET /api/user'] = () => ({ body: { email: 'ann@example.com' } });
    await userEvent.type(screen.getByPlaceholderText('Email'), 'ann@example.com');
    await userEvent.type(screen.getByPlaceholderText('Password'), 'password1');
    await userEvent.click(screen.getByRole('button', { name: 'Login' }));
    expect(await screen.findByText('ann@example.com')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Log Out' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Log out and remove downloads' }));
    expect(await screen.findByRole('heading', { name: 'Login' })).toBeTruthy();
    expect(screen.queryByText(kSessionEnded)).toBeNull();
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
  async function showMainScreen(answers = standardAnswers()) {
    const host = installHost(answers);
    fakeServer({ 'GET /api/user': () => ({ body: { email: 'ann@example.com' } }) });
    localStorage.setItem('accessToken', 'token');
    const rendered = renderWithProviders(
      <>
        <Page />
        <Toasts />
      </>,
    );
    await screen.findByText('ann@example.com');
    return { host, ...rendered };
  }

  async function askToLogOut() {
    await userEvent.click(screen.getByRole('button', { name: 'Log Out' }));
    return screen.findByRole('dialog', { name: 'Log out?' });
  }

  it('"Log Out" asks first, with removing the downloads as the default, and Cancel changes nothing', async () => {
    const { host, store } = await showMainScreen();
    const dialog = await askToLogOut();
    expect(within(dialog).getByText(/downloaded tracks and converted songs/)).toBeTruthy();
    const remove = within(dialog).getByRole('button', { name: 'Log out and remove downloads' });
    expect(within(dialog).getAllByRole('button').map((button) => button.textContent)).toEqual([
      'Log out and remove downloads',
      'Log out and keep downloads',
      'Cancel',
    ]);
    // The default has the focus: Enter chooses it.
    await waitFor(() => expect(document.activeElement).toBe(remove));
    await userEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(host.callsOf('PerformLogout')).toEqual([]);
    expect(store.getState().page.currentPage).toBe('index');
    expect(localStorage.getItem('accessToken')).toBe('token');
  });

  it.each([
    ['Log out and remove downloads', 'removeDownloads'],
    ['Log out and keep downloads', 'keepDownloads'],
  ])('"%s" tells the program so, then empties storage and state', async (choice, downloads) => {
    // The page signs out even when the program fails to.
    const { host, store } = await showMainScreen(standardAnswers({ PerformLogout: () => Promise.reject(new Error('busy')) }));
    const dialog = await askToLogOut();
    await userEvent.click(within(dialog).getByRole('button', { name: choice }));
    expect(await screen.findByRole('heading', { name: 'Login' })).toBeTruthy();
    expect(host.callsOf('PerformLogout')).toEqual([[downloads]]);
    expect(localStorage.length).toBe(0);
    expect(store.getState().user.email).toBe('');
    // Chosen, not forced: the sign-in page has nothing to explain.
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('a second click while logging out does nothing, and a program that never answers still signs out with an error after the limit', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { host } = await showMainScreen(standardAnswers({ PerformLogout: () => new Promise(() => {}) }));
    const dialog = await askToLogOut();
    await userEvent.dblClick(within(dialog).getByRole('button', { name: 'Log out and keep downloads' }));
    await userEvent.click(within(dialog).getByRole('button', { name: 'Log out and remove downloads' }));
    expect(host.callsOf('PerformLogout')).toEqual([['keepDownloads']]);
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
