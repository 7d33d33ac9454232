import { describe, expect, it } from 'vitest';
import { ActivityHistory, parseActivityUpdate } from './activityHistory';

describe('ActivityHistory', () => {
  it('keeps only the window and at most its capacity, however long it runs', () => {
    const history = new ActivityHistory(10_000, 50);
    for (let t = 0; t < 100_000; t += 100) history.push({ count: 1, level: 0, maxLevel: 3 }, t);
    expect(history.size()).toBe(50);
    expect(history.latest()?.atMs).toBe(99_900);

    const sparse = new ActivityHistory(10_000, 50);
    for (let t = 0; t <= 60_000; t += 1000) sparse.push({ count: 1, level: 0, maxLevel: 3 }, t);
    expect(sparse.size()).toBe(11);
  });

  it('sums the counts of each column and carries the level each column ended at', () => {
    const history = new ActivityHistory(4000, 100, 4000);
    history.push({ count: 2, level: 0, maxLevel: 4 }, 500);
    history.push({ count: 3, level: 1, maxLevel: 4 }, 900);
    history.push({ count: 7, level: 2, maxLevel: 4 }, 3500);
    expect(history.columns(4000, 4)).toEqual([
      { count: 5, level: 1, requestedLevel: 1, maxLevel: 4 },
      { count: 0, level: null, requestedLevel: null, maxLevel: 0 },
      { count: 0, level: null, requestedLevel: null, maxLevel: 0 },
      { count: 7, level: 2, requestedLevel: 2, maxLevel: 4 },
    ]);
    // Later, the first samples have left the window.
    expect(history.columns(6000, 2)).toEqual([
      { count: 7, level: 2, requestedLevel: 2, maxLevel: 4 },
      { count: 0, level: null, requestedLevel: null, maxLevel: 0 },
    ]);
  });

  it('shows the level heard apart from the one asked for while a change waits', () => {
    const history = new ActivityHistory(3000, 100, 3000);
    history.push({ count: 1, level: 0, heardLevel: 0, maxLevel: 3 }, 500);
    history.push({ count: 4, level: 2, heardLevel: 0, maxLevel: 3 }, 1500);
    history.push({ count: 4, level: 2, heardLevel: 2, maxLevel: 3 }, 2500);
    expect(history.columns(3000, 3).map(({ level, requestedLevel }) => [level, requestedLevel])).toEqual([
      [0, 0],
      [0, 2],
      [2, 2],
    ]);
  });

  it('spans what it holds, at least the minimum, growing to the window', () => {
    const history = new ActivityHistory(60_000, 1000, 10_000);
    expect(history.spanMs(0)).toBe(10_000);
    history.push({ count: 4, level: 0, maxLevel: 2 }, 1000);
    history.push({ count: 6, level: 1, maxLevel: 2 }, 25_000);
    expect(history.spanMs(25_000)).toBe(24_000);
    // The first sample fills the first column, not a sliver at the right.
    expect(history.columns(25_000, 4)[0]).toEqual({ count: 4, level: 0, requestedLevel: 0, maxLevel: 2 });
    history.push({ count: 1, level: 1, maxLevel: 2 }, 50_000);
    expect(history.spanMs(50_000)).toBe(49_000);
  });
});

describe('parseActivityUpdate', () => {
  it.each([
    [{ count: 3, level: 1, maxLevel: 4 }, { count: 3, level: 1, maxLevel: 4 }],
    [{ count: 0, level: 0, maxLevel: 4, slope: 0.25 }, { count: 0, level: 0, maxLevel: 4, slope: 0.25 }],
    [{ count: 0, level: 0, maxLevel: 4, slope: null }, { count: 0, level: 0, maxLevel: 4, slope: null }],
    [{ count: 2, level: 2, heardLevel: 1, maxLevel: 4 }, { count: 2, level: 2, heardLevel: 1, maxLevel: 4 }],
    [{ count: 2, level: 2, heardLevel: 'x', maxLevel: 4 }, { count: 2, level: 2, maxLevel: 4 }],
    [{ count: 1.5, level: 0, maxLevel: 4 }, null],
    [{ level: 0, maxLevel: 4 }, null],
    ['garbage', null],
    [null, null],
  ])('%o reads as %o', (payload, expected) => {
    expect(parseActivityUpdate(payload)).toEqual(expected);
  });
});
