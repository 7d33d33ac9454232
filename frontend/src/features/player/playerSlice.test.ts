import { describe, expect, it } from 'vitest';
import { kMaxLevels, parseLevelUpdate } from './playerSlice';

describe('parseLevelUpdate', () => {
  it.each([
    ['the lowest level', { currentLevel: 0, maxLevel: 1 }],
    ['the top level', { currentLevel: 4, maxLevel: 5 }],
    ['the largest gauge', { currentLevel: kMaxLevels - 1, maxLevel: kMaxLevels }],
  ])('accepts %s', (_, payload) => {
    expect(parseLevelUpdate({ ...payload, extra: true })).toEqual(payload);
  });

  it.each([
    ['nothing', undefined],
    ['a bare number', 3],
    ['a missing maximum', { currentLevel: 1 }],
    ['text numbers', { currentLevel: '1', maxLevel: '5' }],
    ['a fractional level', { currentLevel: 1.5, maxLevel: 5 }],
    ['a level at the maximum', { currentLevel: 5, maxLevel: 5 }],
    ['a negative level', { currentLevel: -1, maxLevel: 5 }],
    ['no levels at all', { currentLevel: 0, maxLevel: 0 }],
    ['an absurd number of levels', { currentLevel: 0, maxLevel: kMaxLevels + 1 }],
  ])('rejects %s', (_, payload) => {
    expect(parseLevelUpdate(payload)).toBeNull();
  });
});
