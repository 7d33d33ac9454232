import { describe, expect, it } from 'vitest';
import { acceptsAudio, acceptsImage, addressMayHaveExpired, conversionsIn, isShown, retryRequest } from './conversionRules';
import type { Conversion } from './conversionSlice';

const kHour = 3600_000;

function made(status: Conversion['status'], hoursAgo: number, now: Date): Conversion {
  return { id: 'c', status, track_name: 'Song', created_at: new Date(now.getTime() - hoursAgo * kHour).toISOString() };
}

describe('conversion rules', () => {
  it('hides failed conversions from before the same time yesterday, and nothing else', () => {
    const now = new Date(2026, 5, 10, 12, 0, 0);
    const cases: [Conversion['status'], number, boolean][] = [
      ['FAILED', 25, false],
      ['FAILED', 1, true],
      ['FAILED', 23.99, true],
      ['SUCCESS', 72, true],
      ['QUEUED', 30, true],
    ];
    for (const [status, hoursAgo, shown] of cases) expect([status, hoursAgo, isShown(made(status, hoursAgo, now), now)]).toEqual([status, hoursAgo, shown]);
  });

  it('takes MP3 audio and JPEG covers by type or by name in any case', () => {
    const audio: [string, string, boolean][] = [
      ['song.mp3', '', true],
      ['SONG.MP3', 'application/octet-stream', true],
      ['noext', 'audio/mpeg', true],
      ['noext', 'audio/mp3', true],
      ['song.wav', 'audio/wav', false],
      ['song.mp3.wav', '', false],
    ];
    for (const [name, type, taken] of audio) expect([name, type, acceptsAudio({ name, type })]).toEqual([name, type, taken]);
    const image: [string, string, boolean][] = [
      ['cover.JPG', '', true],
      ['cover.jpeg', '', true],
      ['cover', 'image/jpeg', true],
      ['cover', 'image/jpg', true],
      ['cover.png', 'image/png', false],
    ];
    for (const [name, type, taken] of image) expect([name, type, acceptsImage({ name, type })]).toEqual([name, type, taken]);
  });

  it('sends a retry factor only when it changes something', () => {
    expect(retryRequest('c1', null)).toEqual({ conversion_id: 'c1' });
    expect(retryRequest('c1', 1)).toEqual({ conversion_id: 'c1' });
    expect(retryRequest('c1', 0.5)).toEqual({ conversion_id: 'c1', bpm_factor: 0.5 });
  });

  it('reads the list from a record or a bare list, and nothing from other shapes', () => {
    const list = [{ id: 'a' }];
    expect(conversionsIn({ conversions: list })).toBe(list);
    expect(conversionsIn(list)).toBe(list);
    expect(conversionsIn({ conversions: null })).toBeNull();
    expect(conversionsIn('oops')).toBeNull();
  });

  it('treats addresses as stale before the server lets them expire', () => {
    const now = 10_000_000;
    expect(addressMayHaveExpired(undefined, now)).toBe(true);
    expect(addressMayHaveExpired(now - 60_000, now)).toBe(false);
    expect(addressMayHaveExpired(now - 850_000, now)).toBe(true);
    expect(addressMayHaveExpired(now - 900_000, now)).toBe(true);
  });
});
