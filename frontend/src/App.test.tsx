import { act, cleanup, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from './App';
import { FakeHost } from './test/fakeHost';
import { renderWithProviders } from './test/renderWithProviders';
import { kEventLogLimit } from './features/events/eventsSlice';

afterEach(() => {
  cleanup();
  delete window.sonavell;
});

const config = { accessToken: 'secret-token', serverURL: 'https://api.example.test', imageServerURL: 'http://localhost:45678' };

describe('App', () => {
  it('shows the configuration from GetAppConfig and keeps the token out of the state', async () => {
    window.sonavell = new FakeHost({ GetAppConfig: () => config });
    const { store } = renderWithProviders(<App />);
    expect(await screen.findByText('https://api.example.test')).toBeTruthy();
    expect(screen.getByTestId('image-server-url').textContent).toBe('http://localhost:45678');
    expect(JSON.stringify(store.getState())).not.toContain('secret-token');
  });

  it('shows the error text when GetAppConfig fails', async () => {
    window.sonavell = new FakeHost({});
    renderWithProviders(<App />);
    const configSection = screen.getByRole('region', { name: 'Configuration' });
    expect((await within(configSection).findByRole('alert')).textContent).toBe('unknown method GetAppConfig');
  });

  it('lists received events, keeps only the latest ones and unsubscribes on unmount', async () => {
    const host = new FakeHost({ GetAppConfig: () => config });
    window.sonavell = host;
    const { store, unmount } = renderWithProviders(<App />);
    await waitFor(() => expect(host.subscriberCount('panic:occurred')).toBe(1));
    act(() => host.deliver('panic:occurred'));
    expect(screen.getByTestId('event-list').textContent).toBe('panic:occurred');
    act(() => {
      for (let level = 0; level < kEventLogLimit; ++level) host.deliver('levelUpdate', { currentLevel: level, maxLevel: 99 });
    });
    const received = store.getState().events.received;
    expect(received).toHaveLength(kEventLogLimit);
    expect(received[0].name).toBe('levelUpdate');
    expect(received.at(-1)?.payload).toBe(JSON.stringify({ currentLevel: kEventLogLimit - 1, maxLevel: 99 }));
    unmount();
    expect(host.subscriberCount('panic:occurred')).toBe(0);
  });
});
