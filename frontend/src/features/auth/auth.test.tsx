import { describe, expect, it, vi } from 'vitest';
import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Page } from '../shell/Page';
import { initialPageState } from '../../ui/pageSlice';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { fakeServer } from '../../test/fakeServer';
import { renderWithProviders } from '../../test/renderWithProviders';
import { kTermsHint, kTermsHintMs } from './ProviderButtons';
import { setReportedAddresses, setReportedServerURL } from '../../api/baseUrl';

const signInAnswer = { id: '1', accessToken: 'tok', firstName: 'Ann', lastName: 'Lee', email: 'ann@example.com' };

function showPage(page: 'login' | 'register', answers = standardAnswers()) {
  const host = installHost(answers);
  const rendered = renderWithProviders(<Page />, { page: { ...initialPageState, currentPage: page } });
  return { host, ...rendered };
}

async function fillRegistration(user: ReturnType<typeof userEvent.setup>, overrides: Record<string, string> = {}) {
  const values: Record<string, string> = {
    'First Name': 'Ann',
    'Last Name': 'Lee',
    Email: 'ann@example.com',
    Password: 'password1',
    'Repeat Password': 'password1',
    Phone: '5551234',
    ...overrides,
  };
  for (const [placeholder, value] of Object.entries(values)) await user.type(screen.getByPlaceholderText(placeholder), value);
}

describe('sign-in page', () => {
  it('signs in, keeps the token and profile, and opens the main screen', async () => {
    const user = userEvent.setup();
    const server = fakeServer({
      'POST /api/user/login': () => ({ body: signInAnswer }),
      'GET /api/user': () => ({ body: signInAnswer }),
    });
    const { host, store } = showPage('login');
    await user.type(screen.getByPlaceholderText('Email'), 'ann@example.com');
    await user.type(screen.getByPlaceholderText('Password'), 'password1');
    await user.click(screen.getByRole('button', { name: 'Login' }));
    expect(await screen.findByText('ann@example.com')).toBeTruthy();
    expect(server.requests[0]).toMatchObject({ method: 'POST', body: { email: 'ann@example.com', password: 'password1' } });
    expect(server.requests[0].headers.Authorization).toBeUndefined();
    expect(localStorage.getItem('accessToken')).toBe('tok');
    expect(host.callsOf('SaveToStore')).toEqual(
      expect.arrayContaining([
        ['email', 'ann@example.com'],
        ['firstName', 'Ann'],
        ['lastName', 'Lee'],
        ['accessToken', 'tok'],
      ]),
    );
    expect(store.getState().user).toMatchObject({ isLogged: true, accessToken: 'tok' });
  });

  it('a refused sign-in warns and stays on the page', async () => {
    const user = userEvent.setup();
    fakeServer({ 'POST /api/user/login': () => ({ status: 401, body: { Msg: 'wrong password' } }) });
    const { store } = showPage('login');
    await user.type(screen.getByPlaceholderText('Email'), 'ann@example.com');
    await user.type(screen.getByPlaceholderText('Password'), 'password1');
    await user.click(screen.getByRole('button', { name: 'Login' }));
    expect(await screen.findByText('Login failed, please check credentials')).toBeTruthy();
    expect(screen.queryByText('wrong password')).toBeNull();
    expect(store.getState().page.currentPage).toBe('login');
    expect(screen.getByRole('button', { name: 'Login' })).toHaveProperty('disabled', false);
  });

  // The web view draws no prompt for a required or malformed field, so the
  // page says what is wrong right below the field, and the field is
  // described by it, marked and focused.
  function expectExplained(field: HTMLElement, text: string) {
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(document.activeElement).toBe(field);
    const message = document.getElementById(field.getAttribute('aria-describedby') ?? '');
    expect(message?.textContent).toBe(text);
    expect(field.nextElementSibling).toBe(message);
  }

  it.each([
    ['an empty form', '', '', 'Email', 'Please enter your email address'],
    ['an email without a full stop after the "@"', 'ann@example', 'password1', 'Email', 'Please enter a valid email address'],
    ['an empty password', 'ann@example.com', '', 'Password', 'Please enter your password'],
    ['a 21-character password', 'ann@example.com', 'x'.repeat(21), 'Password', 'Password must be no more than 20 characters long'],
  ])('%s is explained next to its field before any request', async (_, email, password, wrong, text) => {
    const user = userEvent.setup();
    const server = fakeServer();
    showPage('login');
    if (email) await user.type(screen.getByPlaceholderText('Email'), email);
    if (password) await user.type(screen.getByPlaceholderText('Password'), password);
    await user.click(screen.getByRole('button', { name: 'Login' }));
    const field = screen.getByPlaceholderText(wrong);
    await waitFor(() => expectExplained(field, text));
    expect(server.requests).toEqual([]);
    const other = screen.getByPlaceholderText(wrong === 'Email' ? 'Password' : 'Email');
    expect(other.getAttribute('aria-invalid')).toBeNull();
    expect(other.getAttribute('aria-describedby')).toBeNull();
    // Correcting the field takes the mark and the message away.
    await user.type(field, 'a');
    expect(field.getAttribute('aria-invalid')).toBeNull();
    expect(field.getAttribute('aria-describedby')).toBeNull();
    expect(screen.queryAllByText(text).filter((shown) => shown.classList.contains('field-problem'))).toEqual([]);
  });

  it.each([
    ['an empty form', {}, 'First Name', 'Please enter your first name'],
    ['passwords that differ', { 'Repeat Password': 'password2' }, 'Repeat Password', 'Passwords do not match'],
  ])('a registration with %s is explained next to the field', async (_, overrides, wrong, text) => {
    const user = userEvent.setup();
    const server = fakeServer();
    showPage('register');
    if (Object.keys(overrides).length > 0) await fillRegistration(user, overrides);
    await user.click(screen.getByRole('checkbox', { name: 'I accept the terms and privacy policy' }));
    await user.click(screen.getByRole('button', { name: 'Register' }));
    await waitFor(() => expectExplained(screen.getByPlaceholderText(wrong), text));
    expect(server.requests).toEqual([]);
  });

  it('"Register" switches to the registration page', async () => {
    showPage('login');
    await userEvent.click(screen.getByRole('button', { name: 'Register' }));
    expect(screen.getByRole('heading', { name: 'Create Account' })).toBeTruthy();
  });
});

describe('registration page', () => {
  it.each([
    ['status 209 with the conflict code and no Msg', { status: 209, body: { Code: 'internal.conflict' } }, 'User with this email already exists'],
    ['status 209 with the conflict code and a Msg', { status: 209, body: { Code: 'internal.conflict', Msg: 'Taken!' } }, 'Taken!'],
    ['status 409', { status: 409, body: {} }, 'User with this email already exists'],
    ['another failure', { status: 500, body: { Msg: 'db down' } }, 'Registration failed. Please try again.'],
  ])('%s shows its error and stays', async (_, reply, text) => {
    const user = userEvent.setup();
    fakeServer({ 'POST /api/user': () => reply });
    const { store } = showPage('register');
    await fillRegistration(user);
    await user.click(screen.getByRole('checkbox', { name: 'I accept the terms and privacy policy' }));
    await user.click(screen.getByRole('button', { name: 'Register' }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(store.getState().page.currentPage).toBe('register');
    expect(localStorage.getItem('accessToken')).toBeNull();
  });

  it('registers and opens the main screen', async () => {
    const user = userEvent.setup();
    const server = fakeServer({ 'POST /api/user': () => ({ status: 201, body: signInAnswer }), 'GET /api/user': () => ({ body: signInAnswer }) });
    const { host } = showPage('register');
    await fillRegistration(user);
    const register = screen.getByRole('button', { name: 'Register' });
    expect(register).toHaveProperty('disabled', true);
    await user.click(screen.getByRole('checkbox', { name: 'I accept the terms and privacy policy' }));
    await user.click(register);
    expect(await screen.findByRole('heading', { name: 'NOW PLAYING' })).toBeTruthy();
    expect(server.requests[0].body).toEqual({
      email: 'ann@example.com',
      password: 'password1',
      firstName: 'Ann',
      lastName: 'Lee',
      phoneNumber: '5551234',
    });
    expect(host.callsOf('SaveToStore')).toContainEqual(['email', 'ann@example.com']);
  });

  it('dimmed provider buttons show the hint for 3 seconds and open no browser', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const { host } = showPage('register');
    await user.click(screen.getByRole('button', { name: 'Login with Google' }));
    expect(screen.getByRole('alert').textContent).toBe(kTermsHint);
    act(() => vi.advanceTimersByTime(kTermsHintMs - 100));
    expect(screen.queryByText(kTermsHint)).not.toBeNull();
    act(() => vi.advanceTimersByTime(200));
    expect(screen.queryByText(kTermsHint)).toBeNull();
    expect(host.callsOf('OpenURL')).toEqual([]);
    expect(host.callsOf('GetAuthServerPort')).toEqual([]);
  });

  it.each([
    ['the site the back end names', { serverURL: 'http://api.test', termsURL: 'http://site.test/' }, 'http://site.test/terms_and_privacy/'],
    ['the API server without one', { serverURL: 'http://api.test' }, 'http://api.test/terms_and_privacy/'],
  ])('the terms link opens the terms page of %s in a dialog', async (_, addresses, page) => {
    setReportedAddresses(addresses);
    showPage('register');
    await userEvent.click(screen.getByRole('button', { name: 'terms and privacy policy' }));
    const frame = await screen.findByTitle('Terms and Privacy Policy');
    expect(frame.getAttribute('src')).toBe(page);
    // Sandboxed: no navigating the window, no pop-ups, no forms.
    expect(frame.getAttribute('sandbox')?.split(/\s+/).sort()).toEqual(['allow-same-origin', 'allow-scripts']);
    await userEvent.click(screen.getByText('Close'));
    await waitFor(() => expect(screen.queryByTitle('Terms and Privacy Policy')).toBeNull());
  });
});

describe('provider sign-in', () => {
  it.each([
    ['Login with Google', 'http://api.test/auth/desktop/google?redirectUrl=http://localhost:47123/auth/google/callback'],
    ['Login with Facebook', 'http://api.test/auth/desktop/facebook'],
  ])('%s opens %s in the browser', async (button, address) => {
    setReportedServerURL('http://api.test');
    const { host } = showPage('login', standardAnswers({ GetAuthServerPort: () => '47123' }));
    await userEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(host.callsOf('OpenURL')).toEqual([[address]]));
  });

  it('a callback signs in; a payload that is not JSON changes nothing', async () => {
    fakeServer({ 'GET /api/user': () => ({ body: signInAnswer }) });
    const { host, store } = showPage('login');
    act(() => host.deliver('googleCallback', '{not json'));
    expect(store.getState().page.currentPage).toBe('login');
    expect(localStorage.getItem('accessToken')).toBeNull();
    act(() => host.deliver('facebookCallback', JSON.stringify(signInAnswer)));
    expect(await screen.findByText('ann@example.com')).toBeTruthy();
    expect(localStorage.getItem('accessToken')).toBe('tok');
  });
});
