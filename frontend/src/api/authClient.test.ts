import { describe, expect, it } from 'vitest';
import { authClient, kServerAddressUnknown } from './authClient';
import { setReportedAddresses } from './baseUrl';
import { plainClient } from './plainClient';
import { HttpError } from './http';
import { installHost, standardAnswers } from '../test/fakeHost';
import { fakeServer } from '../test/fakeServer';
import { makeTestStore } from '../test/renderWithProviders';
import { setUser } from '../features/auth/userSlice';
import { setCurrentPage } from '../ui/pageSlice';

describe('authenticated client', () => {
  it('sends the local token as a Bearer header', async () => {
    installHost();
    makeTestStore();
    const server = fakeServer({ 'GET /api/user': () => ({ body: { email: 'a@b.cd' } }) });
    localStorage.setItem('accessToken', 'local-token');
    await expect(authClient.get('/api/user')).resolves.toEqual({ status: 200, data: { email: 'a@b.cd' } });
    expect(server.requests[0].headers.Authorization).toBe('Bearer local-token');
  });

  it.each([
    ['falls back to the back end store', 'stored-token', 'Bearer stored-token'],
    ['sends no header when neither holds a token', '', undefined],
  ])('%s', async (_, stored, header) => {
    const host = installHost(standardAnswers({ LoadFromStore: () => stored }));
    makeTestStore();
    const server = fakeServer({ 'PUT /api/user': () => ({ body: {} }) });
    await authClient.put('/api/user', { firstName: 'A' });
    expect(host.callsOf('LoadFromStore')).toEqual([['accessToken']]);
    expect(server.requests[0].headers.Authorization).toBe(header);
    expect(server.requests[0].body).toEqual({ firstName: 'A' });
  });

  it('signs out on 401, then passes the failure on', async () => {
    const host = installHost();
    const store = makeTestStore();
    store.dispatch(setUser({ isLogged: true, email: 'a@b.cd', accessToken: 'revoked' }));
    store.dispatch(setCurrentPage('index'));
    fakeServer({ 'POST /api/tracks': () => ({ status: 401, body: { Msg: 'Unauthorized' } }) });
    localStorage.setItem('accessToken', 'revoked');
    localStorage.setItem('other', 'x');

    const failure = authClient.post('/api/tracks', { offset: 0, limit: 50 });
    await expect(failure).rejects.toBeInstanceOf(HttpError);
    await expect(failure).rejects.toMatchObject({ status: 401 });

    expect(localStorage.length).toBe(0);
    expect(host.calls.map((entry) => entry.method)).toEqual(['ClearStore', 'PerformLogout']);
    // Nobody chose to lose the downloads: a session that ended elsewhere keeps them.
    expect(host.callsOf('PerformLogout')).toEqual([['keepDownloads']]);
    expect(store.getState().page.currentPage).toBe('login');
    expect(store.getState().user.signedOutBecause).toBe('sessionEnded');
    expect(store.getState().user.email).toBe('');
    expect(document.body.style.backgroundColor).toBe('rgb(19, 16, 26)');
  });

  it('passes other failures on without signing out', async () => {
    const host = installHost();
    makeTestStore();
    fakeServer({ 'GET /api/playlists': () => ({ status: 500, body: { Msg: 'boom' } }) });
    localStorage.setItem('accessToken', 'token');
    await expect(authClient.get('/api/playlists')).rejects.toMatchObject({ status: 500, message: 'boom' });
    expect(localStorage.getItem('accessToken')).toBe('token');
    expect(host.callsOf('PerformLogout')).toEqual([]);
  });
});

describe('authenticated client inside the program', () => {
  it('sends nothing, token or not, until the program has reported its server address', async () => {
    installHost();
    makeTestStore();
    setReportedAddresses({});
    const server = fakeServer({ 'GET /api/user': () => ({ body: {} }) });
    localStorage.setItem('accessToken', 'token');
    await expect(authClient.get('/api/user')).rejects.toMatchObject({ message: kServerAddressUnknown });
    expect(server.requests).toEqual([]);
  });
});

describe('plain client', () => {
  it('sends no credentials even when a token is held', async () => {
    installHost();
    const server = fakeServer({ 'POST /api/user/login': () => ({ body: { accessToken: 'new' } }) });
    localStorage.setItem('accessToken', 'held');
    await plainClient.post('/api/user/login', { email: 'a@b.cd', password: 'password1' });
    expect(server.requests[0].headers.Authorization).toBeUndefined();
    expect(server.requests[0].headers['Content-Type']).toBe('application/json');
  });
});
