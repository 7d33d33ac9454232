import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { kSlideMs, levelColour, levelFillPercent, levelLabel, slidePercent } from './levelGauge';
import {
  TrackTimeoutService,
  decreasedTimeout,
  formatCountdown,
  increasedTimeout,
  parseTimeoutMinutes,
} from './trackTimeoutService';

describe('TrackTimeoutService', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('counts down 2:00, 1:59 … 0:01, then expires once with no tick after it', () => {
    const log = vi.fn();
    const service = new TrackTimeoutService(log);
    const shown: string[] = [];
    const onExpire = vi.fn(() => {
      expect(service.isRunning()).toBe(false);
    });
    service.start(120000, onExpire, (remaining) => shown.push(formatCountdown(remaining)));
    expect(formatCountdown(service.remainingMs())).toBe('2:00');
    vi.advanceTimersByTime(1000);
    expect(shown).toEqual(['1:59']);
    expect(service.getProgress()).toBeCloseTo(100 / 120);
    vi.advanceTimersByTime(118000);
    expect(shown.at(-1)).toBe('0:01');
    expect(formatCountdown(500)).toBe('0:01');
    const ticks = shown.length;
    vi.advanceTimersByTime(1000);
    expect(onExpire).toHaveBeenCalledOnce();
    vi.advanceTimersByTime(5000);
    expect(shown).toHaveLength(ticks);
    expect(log).not.toHaveBeenCalled();
  });

  it('a new start replaces the running timer; no duration starts nothing; a failing expiry is logged', () => {
    const log = vi.fn();
    const service = new TrackTimeoutService(log);
    const first = vi.fn();
    service.start(60000, first);
    vi.advanceTimersByTime(30000);
    const second = vi.fn(() => {
      throw new Error('next track failed');
    });
    service.start(60000, second);
    vi.advanceTimersByTime(59999);
    expect(first).not.toHaveBeenCalled();
    expect(second).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(second).toHaveBeenCalledOnce();
    expect(log).toHaveBeenCalledWith('[TrackTimeoutService] Expiry callback failed', expect.any(Error));

    service.start(0, first);
    expect(service.isRunning()).toBe(false);
    expect(log).toHaveBeenCalledWith('[TrackTimeoutService] Invalid duration, timeout not started');
    vi.advanceTimersByTime(10000);
    expect(first).not.toHaveBeenCalled();
  });
});

describe('minutes editor', () => {
  it.each([
    ['3', 180000],
    [' 1 ', 60000],
    ['0', null],
    ['-2', null],
    ['1.5', null],
    ['', null],
  ])('"%s" gives %s', (text, timeout) => {
    expect(parseTimeoutMinutes(text)).toBe(timeout);
  });

  it('"−" never goes below one minute; "+" has no upper limit', () => {
    expect(decreasedTimeout(120000)).toBe(60000);
    expect(decreasedTimeout(60000)).toBe(60000);
    expect(increasedTimeout(60000 * 99)).toBe(60000 * 100);
  });
});

describe('level gauge', () => {
  it.each([
    // current, max, label, fill %, fill colour
    [0, 4, 'Level 1 of 4', 0, 'rgba(0, 255, 0, 0.65)'],
    [1, 4, 'Level 2 of 4', 33, 'rgba(64, 191, 0, 0.65)'],
    [3, 4, 'Level 4 of 4', 100, 'rgba(191, 64, 0, 0.65)'],
    [0, 1, 'Level 1 of 1', 100, 'rgba(0, 255, 0, 0.65)'],
    [0, 0, 'Not playing', 0, 'rgba(0, 255, 0, 0.65)'],
    [2, 3, 'Level 3 of 3', 100, 'rgba(170, 85, 0, 0.65)'],
  ])('level %i of %i', (current, max, label, fill, colour) => {
    expect(levelLabel(current, max)).toBe(label);
    expect(levelFillPercent(current, max)).toBeCloseTo(fill, 6);
    expect(levelColour(current, max, fill).fill).toBe(colour);
  });

  it('glows by half the fill, at most 18 px', () => {
    expect(levelColour(1, 4, 20).glowPx).toBe(10);
    expect(levelColour(3, 4, 100).glowPx).toBe(18);
  });

  it('slides from where it stands, quickly at first and exactly onto the new level at the end', () => {
    expect(slidePercent(0, 100, 0)).toBe(0);
    const quarter = slidePercent(0, 100, kSlideMs / 4);
    expect(quarter).toBeGreaterThan(25);
    expect(slidePercent(0, 100, kSlideMs / 2)).toBeGreaterThan(quarter);
    expect(slidePercent(0, 100, kSlideMs - 1)).toBeLessThan(100);
    expect(slidePercent(0, 100, kSlideMs)).toBe(100);
    // Downwards too, and a late timer never overshoots.
    expect(slidePercent(100, 50, kSlideMs / 2)).toBeGreaterThan(50);
    expect(slidePercent(100, 50, kSlideMs / 2)).toBeLessThan(100);
    expect(slidePercent(100, 50, kSlideMs * 3)).toBe(50);
  });
});
