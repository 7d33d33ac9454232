import { describe, expect, it } from 'vitest';
import { countOf, trackCountText } from './counts';

describe('counts', () => {
  it.each([
    [0, '0 tracks', 'Empty'],
    [1, '1 track', '1 track'],
    [2, '2 tracks', '2 tracks'],
    [11, '11 tracks', '11 tracks'],
    [21, '21 tracks', '21 tracks'],
  ])('%i reads "%s", and a playlist of it "%s"', (count, plain, playlist) => {
    expect(countOf(count, 'track')).toBe(plain);
    expect(trackCountText(count)).toBe(playlist);
  });
});
