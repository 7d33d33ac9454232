import { describe, expect, it, vi } from 'vitest';
import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { SourcesTab, pluginNotOpened } from './SourcesTab';
import { Toasts } from '../../ui/Toasts';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';

function showTab(overrides: Parameters<typeof standardAnswers>[0] = {}) {
  const host = installHost(
    standardAnswers({
      GetSDKServerPort: () => '3000',
      GetInputSourcesStatus: () => ({ mouse: false, keyboard: true, sdk: true }),
      ListPlugins: () => [{ name: 'visualiser', path: '/p/visualiser' }],
      SetMouseInputEnabled: () => undefined,
      SetKeyboardInputEnabled: () => undefined,
      SetSDKInputEnabled: () => undefined,
      OpenPlugin: () => true,
      ...overrides,
    }),
  );
  renderWithProviders(<SourcesTab />);
  return host;
}

const switchOf = (name: string) => screen.getByRole('switch', { name });

describe('Input Sources', () => {
  it('shows the sources the back end reports and the endpoint with its live port', async () => {
    showTab();
    await waitFor(() => expect(switchOf('Mouse').getAttribute('aria-checked')).toBe('false'));
    expect(switchOf('Keyboard').getAttribute('aria-checked')).toBe('true');
    expect(switchOf('SDK API').getAttribute('aria-checked')).toBe('true');
    expect(screen.getByText('http://localhost:3000/sdk/tick/:amount')).toBeTruthy();
    expect(screen.getByText(/curl http:\/\/localhost:3000\/sdk\/tick\/100/)).toBeTruthy();
  });

  it('each switch calls its own method with the opposite state and shows it even when the call fails', async () => {
    const host = showTab({
      SetKeyboardInputEnabled: () => {
        throw new Error('hook gone');
      },
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await waitFor(() => expect(switchOf('Mouse').getAttribute('aria-checked')).toBe('false'));
    await userEvent.click(switchOf('Mouse'));
    await userEvent.click(switchOf('Keyboard'));
    await userEvent.click(switchOf('SDK API'));
    expect(host.callsOf('SetMouseInputEnabled')).toEqual([[true]]);
    expect(host.callsOf('SetKeyboardInputEnabled')).toEqual([[false]]);
    expect(host.callsOf('SetSDKInputEnabled')).toEqual([[false]]);
    expect(switchOf('Keyboard').getAttribute('aria-checked')).toBe('false');
    expect(host.callsOf('GetInputSourcesStatus')).toHaveLength(1);
  });

  it('lists plug-ins and opens one by name', async () => {
    const host = showTab();
    await userEvent.click(await screen.findByRole('button', { name: 'Open' }));
    expect(screen.getByText('visualiser')).toBeTruthy();
    expect(host.callsOf('OpenPlugin')).toEqual([['visualiser']]);
  });

  it.each<[string, () => unknown, string]>([
    ['answers false', () => false, pluginNotOpened('visualiser')],
    [
      'fails',
      () => {
        throw new Error('the desktop could not open the address');
      },
      `${pluginNotOpened('visualiser')}: the desktop could not open the address`,
    ],
  ])('says so when opening a plug-in %s', async (_, OpenPlugin, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    showTab({ OpenPlugin });
    renderWithProviders(<Toasts />);
    await userEvent.click(await screen.findByRole('button', { name: 'Open' }));
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it.each([
    ['an empty list', () => []],
    ['an answer that is not a list', () => ({ plugins: 'x' })],
    [
      'a failed request',
      () => {
        throw new Error('no folder');
      },
    ],
  ])('shows that no plug-ins were found for %s', async (_, answer) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    showTab({ ListPlugins: answer });
    expect(screen.getByText('Loading plugins...')).toBeTruthy();
    expect(
      await screen.findByText('No plugins found. Plugins should be placed in the ~/.sonavell/plugins folder.'),
    ).toBeTruthy();
  });

  it('keeps the initial rows when the status request fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    showTab({
      GetInputSourcesStatus: () => {
        throw new Error('down');
      },
    });
    await screen.findByRole('button', { name: 'Open' });
    expect(['Mouse', 'Keyboard', 'SDK API'].map((name) => switchOf(name).getAttribute('aria-checked'))).toEqual([
      'true',
      'true',
      'false',
    ]);
  });
});
