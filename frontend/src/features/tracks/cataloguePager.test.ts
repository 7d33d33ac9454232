import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type CatalogueFilters, type CatalogueQuery, catalogueQuery, kDefaultFilters } from './catalogueQuery';
import { type CataloguePage, CataloguePager, type PagedTrack } from './cataloguePager';

function tracks(count: number, from = 0): PagedTrack[] {
  return Array.from({ length: count }, (_, i) => ({ trackId: `t${from + i}` }));
}

// A catalogue that answers each request from a queue of pages (or failures),
// and by default from a fixed catalogue of `total` tracks.
function harness(total = 120) {
  const queries: CatalogueQuery[] = [];
  const scripted: (CataloguePage<PagedTrack> | Error)[] = [];
  const shown: PagedTrack[][] = [];
  const loading: boolean[] = [];
  const deps = {
    fetchPage: vi.fn(async (query: CatalogueQuery) => {
      queries.push(query);
      const next = scripted.shift();
      if (next instanceof Error) throw next;
      if (next) return next;
      const remaining = Math.max(0, Math.min(query.limit, total - query.offset));
      return { items: tracks(remaining, query.offset), error: null };
    }),
    isDownloaded: vi.fn(async (trackId: string) => trackId === 't1'),
    setIsLoading: vi.fn((value: boolean) => loading.push(value)),
    replaceTracks: vi.fn((list: PagedTrack[]) => shown.splice(0, shown.length, list)),
    appendTracks: vi.fn((list: PagedTrack[]) => shown.push(list)),
    signOut: vi.fn(),
    log: vi.fn(),
  };
  const pager = new CataloguePager(deps);
  const all = () => shown.flat();
  return { pager, deps, queries, scripted, all, loading };
}

async function settle() {
  await vi.runAllTimersAsync();
}

describe('CataloguePager', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('sends one request for five quick letters, a second after the last, from offset 0', async () => {
    const { pager, queries, loading } = harness();
    let search = '';
    for (const letter of 'drums') {
      search += letter;
      pager.filtersChanged({ ...kDefaultFilters, searchString: search });
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(loading[0]).toBe(true);
    await vi.advanceTimersByTimeAsync(799);
    expect(queries).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(queries).toEqual([{ offset: 0, limit: 50, searchString: 'drums' }]);
    await settle();
    expect(loading.at(-1)).toBe(false);
  });

  it.each([
    { first: 49, hasMore: false },
    { first: 50, hasMore: true },
  ])('a first page of $first leaves hasMore $hasMore', async ({ first, hasMore }) => {
    const { pager, queries } = harness(first);
    pager.filtersChanged(kDefaultFilters);
    await settle();
    expect(pager.state()).toMatchObject({ offset: first, hasMore });
    pager.loadMore();
    await settle();
    expect(queries.map((q) => q.offset)).toEqual(hasMore ? [0, 50] : [0]);
  });

  it('pages to the end, stops at an empty page, and never asks for an offset twice', async () => {
    const { pager, queries, all } = harness(120);
    pager.filtersChanged(kDefaultFilters);
    await settle();
    // Scroll events arrive many at a time while a page is on its way.
    for (let i = 0; i < 6; ++i) {
      pager.loadMore();
      pager.loadMore();
      await settle();
    }
    expect(queries.map((q) => q.offset)).toEqual([0, 50, 100, 120]);
    expect(all().map((t) => t.trackId)).toEqual(tracks(120).map((t) => t.trackId));
    expect(pager.state()).toMatchObject({ offset: 120, hasMore: false, isFetchingMore: false });
  });

  it('completes every track of a page with its downloaded state, asking for all at once', async () => {
    const { pager, deps, all } = harness(3);
    const pending: (() => void)[] = [];
    deps.isDownloaded.mockImplementation(
      (trackId: string) => new Promise<boolean>((resolve) => pending.push(() => resolve(trackId === 't1'))),
    );
    pager.filtersChanged(kDefaultFilters);
    await vi.advanceTimersByTimeAsync(1000);
    // All three questions are out before any is answered.
    expect(pending).toHaveLength(3);
    pending.forEach((answer) => answer());
    await settle();
    expect(all()).toEqual([
      { trackId: 't0', downloaded: false, downloadProgress: 0, isDownloading: false },
      { trackId: 't1', downloaded: true, downloadProgress: 100, isDownloading: false },
      { trackId: 't2', downloaded: false, downloadProgress: 0, isDownloading: false },
    ]);
  });

  it('a fresh fetch with the same filters starts paging over', async () => {
    const { pager, queries } = harness(120);
    pager.filtersChanged(kDefaultFilters);
    await settle();
    pager.loadMore();
    await settle();
    pager.filtersChanged({ ...kDefaultFilters });
    await settle();
    pager.loadMore();
    await settle();
    expect(queries.map((q) => q.offset)).toEqual([0, 50, 0, 50]);
  });

  it('shows only the answer of the latest search when an older one arrives late', async () => {
    const { pager, deps, all } = harness();
    let releaseSlow: (page: CataloguePage<PagedTrack>) => void = () => {};
    deps.fetchPage.mockImplementationOnce(
      () => new Promise<CataloguePage<PagedTrack>>((resolve) => (releaseSlow = resolve)),
    );
    const a: CatalogueFilters = { ...kDefaultFilters, searchString: 'a' };
    const ab: CatalogueFilters = { ...kDefaultFilters, searchString: 'ab' };
    pager.filtersChanged(a);
    await vi.advanceTimersByTimeAsync(1000);
    pager.filtersChanged(ab);
    await settle();
    releaseSlow({ items: [{ trackId: 'stale' }], error: null });
    await settle();
    expect(all().map((t) => t.trackId)).not.toContain('stale');
    expect(all()).toHaveLength(50);
  });

  it('signs out on "Unauthorized" and shows an empty list after any other failure', async () => {
    const refused = harness();
    refused.scripted.push({ items: null, error: 'Unauthorized' });
    refused.pager.filtersChanged(kDefaultFilters);
    await settle();
    expect(refused.deps.signOut).toHaveBeenCalledOnce();
    expect(refused.loading.at(-1)).toBe(false);

    for (const failure of [{ items: null, error: 'server exploded' }, new Error('network down')]) {
      const failed = harness();
      failed.scripted.push(failure);
      failed.pager.filtersChanged(kDefaultFilters);
      await settle();
      expect(failed.all()).toEqual([]);
      expect(failed.pager.state()).toMatchObject({ hasMore: false, isFetchingFresh: false });
      expect(failed.loading.at(-1)).toBe(false);
      failed.pager.loadMore();
      await settle();
      expect(failed.queries).toHaveLength(1);
    }
  });
});

describe('catalogueQuery', () => {
  it.each([
    [kDefaultFilters, { offset: 0, limit: 50 }],
    [{ ...kDefaultFilters, genre: 'Drum n Bass' }, { offset: 0, limit: 50, genre: 'drum n bass' }],
    [{ ...kDefaultFilters, origin: 'AI' }, { offset: 0, limit: 50, isAI: true }],
    [{ ...kDefaultFilters, origin: 'Human' }, { offset: 0, limit: 50, isAI: false }],
    [{ searchString: 'rain', genre: 'Lofi Hip Hop', origin: 'Human & AI' }, { offset: 0, limit: 50, searchString: 'rain', genre: 'lofi hip hop' }],
  ] as [CatalogueFilters, CatalogueQuery][])('%o sends %o', (filters, body) => {
    expect(catalogueQuery(filters, 0)).toEqual(body);
  });
});
