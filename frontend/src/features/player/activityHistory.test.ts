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
    const history = new ActivityHistory(4000);
    history.push({ count: 2, level: 0, maxLevel: 4 }, 500);
    history.push({ count: 3, level: 1, maxLevel: 4 }, 900);
    history.push({ count: 7, level: 2, maxLevel: 4 }, 3500);
    expect(history.columns(4000, 4)).toEqual([
      { count: 5, level: 1, maxLevel: 4 },
      { count: 0, level: null, maxLevel: 0 },
      { count: 0, level: null, maxLevel: 0 },
      { count: 7, level: 2, maxLevel: 4 },
    ]);
    // Later, the first samples have left the window.
    expect(history.columns(6000, 2)).toEqual([
      { count: 7, level: 2, maxLevel: 4 },
      { count: 0, level: null, maxLevel: 0 },
    ]);
  });
});

describe('parseActivityUpdate', () => {
  it.each([
    [{ count: 3, level: 1, maxLevel: 4 }, { count: 3, level: 1, maxLevel: 4 }],
    [{ count: 0, level: 0, maxLevel: 4, slope: 0.25 }, { count: 0, level: 0, maxLevel: 4, slope: 0.25 }],
    [{ count: 0, level: 0, maxLevel: 4, slope: null }, { count: 0, level: 0, maxLevel: 4, slope: null }],
    [{ count: 1.5, level: 0, maxLevel: 4 }, null],
    [{ level: 0, maxLevel: 4 }, null],
    ['garbage', null],
    [null, null],
  ])('%o reads as %o', (payload, expected) => {
    expect(parseActivityUpdate(payload)).toEqual(expected);
  });
});
