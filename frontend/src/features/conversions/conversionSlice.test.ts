import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeStore } from '../../app/store';
import { setConversions, updateConversions, type Conversion } from './conversionSlice';

const c = (id: string, status: Conversion['status'], created_at: string, extra: Partial<Conversion> = {}): Conversion => ({
  id,
  status,
  track_name: id,
  created_at,
  ...extra,
});

afterEach(() => vi.useRealTimers());

describe('conversion section', () => {
  it('a quiet merge keeps the newest content by id and never duplicates, however answers interleave', () => {
    const store = makeStore();
    store.dispatch(setConversions([c('a', 'QUEUED', '2026-01-02T00:00:00Z'), c('b', 'PROCESSING', '2026-01-01T00:00:00Z')]));
    store.dispatch(updateConversions([c('a', 'PROCESSING', '2026-01-02T00:00:00Z')]));
    store.dispatch(updateConversions([c('a', 'SUCCESS', '2026-01-02T00:00:00Z'), c('b', 'SUCCESS', '2026-01-01T00:00:00Z')]));
    // The same answer again, and one naming only b.
    store.dispatch(updateConversions([c('a', 'SUCCESS', '2026-01-02T00:00:00Z'), c('b', 'SUCCESS', '2026-01-01T00:00:00Z')]));
    store.dispatch(updateConversions([c('b', 'SUCCESS', '2026-01-01T00:00:00Z'), c('n', 'QUEUED', '2026-01-03T00:00:00Z')]));
    expect(store.getState().conversion.conversions.map((entry) => [entry.id, entry.status])).toEqual([
      ['n', 'QUEUED'],
      ['a', 'SUCCESS'],
      ['b', 'SUCCESS'],
    ]);
  });

  it('remembers when each record arrived; an unchanged record keeps its first time', () => {
    vi.useFakeTimers({ now: 1_000_000, toFake: ['Date'] });
    const store = makeStore();
    store.dispatch(setConversions([c('a', 'SUCCESS', '2026-01-01T00:00:00Z', { download_url: 'u1' })]));
    vi.setSystemTime(2_000_000);
    store.dispatch(
      updateConversions([
        c('a', 'SUCCESS', '2026-01-01T00:00:00Z', { download_url: 'u1' }),
        c('b', 'QUEUED', '2026-01-02T00:00:00Z'),
      ]),
    );
    expect(store.getState().conversion.receivedAt).toEqual({ a: 1_000_000, b: 2_000_000 });
    vi.setSystemTime(3_000_000);
    store.dispatch(setConversions([c('a', 'SUCCESS', '2026-01-01T00:00:00Z', { download_url: 'u2' })]));
    expect(store.getState().conversion.receivedAt).toEqual({ a: 3_000_000 });
  });

  it.each([
    ['a quiet refresh', updateConversions],
    ['a full listing', setConversions],
  ])('%s with an unchanged answer leaves the list as it was', (_, action) => {
    const store = makeStore();
    const listing = () => [c('a', 'SUCCESS', '2026-01-02T00:00:00Z'), c('b', 'QUEUED', '2026-01-01T00:00:00Z')];
    store.dispatch(setConversions(listing()));
    const before = store.getState().conversion.conversions;
    store.dispatch(action(listing()));
    expect(store.getState().conversion.conversions).toBe(before);
  });
});
