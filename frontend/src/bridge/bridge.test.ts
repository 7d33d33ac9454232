import { afterEach, describe, expect, it } from 'vitest';
import { BridgeMissingError, call, installSetStore, on } from './bridge';
import { FakeHost } from '../test/fakeHost';

afterEach(() => {
  delete window.sonavell;
});

describe('bridge', () => {
  it('passes the method and arguments through and resolves with the answer', async () => {
    const host = new FakeHost({ LoadFromStore: (key) => `value of ${String(key)}` });
    window.sonavell = host;
    await expect(call('LoadFromStore', 'email')).resolves.toBe('value of email');
    expect(host.calls).toEqual([{ method: 'LoadFromStore', args: ['email'] }]);
  });

  it.each([
    ['an Error', new Error('Unauthorized')],
    ['a bare text', 'Unauthorized'],
  ])('rejects with an Error carrying the back end text when the host rejects with %s', async (_, reason) => {
    window.sonavell = {
      call: () => Promise.reject(reason),
      on: () => () => {},
    };
    const failure = call('GetUserPlaylists', 'token');
    await expect(failure).rejects.toBeInstanceOf(Error);
    await expect(failure).rejects.toThrow('Unauthorized');
  });

  it('rejects when no shell is present and delivers no events', async () => {
    await expect(call('GetAppConfig')).rejects.toBeInstanceOf(BridgeMissingError);
    expect(() => on('levelUpdate', () => {})()).not.toThrow();
  });

  it('unsubscribes exactly the handler it added', () => {
    const host = new FakeHost();
    window.sonavell = host;
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = on('levelUpdate', (value) => first.push(value));
    on('levelUpdate', (value) => second.push(value));
    host.deliver('levelUpdate', { currentLevel: 1, maxLevel: 3 });
    stopFirst();
    host.deliver('levelUpdate', { currentLevel: 2, maxLevel: 3 });
    expect(first).toEqual([{ currentLevel: 1, maxLevel: 3 }]);
    expect(second).toHaveLength(2);
  });

  it('offers the host setStore, which saves through the back end', async () => {
    const host = new FakeHost({ SaveToStore: () => undefined });
    window.sonavell = host;
    installSetStore();
    await window.setStore?.('theme', 'dark');
    expect(host.calls).toEqual([{ method: 'SaveToStore', args: ['theme', 'dark'] }]);
  });
});
