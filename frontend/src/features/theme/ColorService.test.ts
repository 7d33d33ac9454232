import { describe, expect, it, vi } from 'vitest';
import { ColorService, kColorCacheSize, kImageCacheSize, NoUsablePixelsError, type ImageAccess } from './ColorService';
import { dominantColor, secondaryColor, themeVariables, type RGB } from './dominantColor';
import { makeStore } from '../../app/store';
import { setTrackWithColors } from '../player/playerSlice';

// An image of `count` pixels of one colour (RGBA).
function solid([r, g, b]: RGB, alpha = 255, count = 400): number[] {
  return Array.from({ length: count }, () => [r, g, b, alpha]).flat();
}

// Covers by address, counting loads and releases.
function fakeImages(covers: Record<string, number[]> = {}, fallback: number[] = solid([40, 80, 120])) {
  const loads: string[] = [];
  const released: string[] = [];
  const access: ImageAccess<string> = {
    load: vi.fn(async (url: string) => {
      loads.push(url);
      if (url.includes('missing')) throw new Error('404');
      return url;
    }),
    pixels: (url) => covers[url] ?? fallback,
    release: (url) => released.push(url),
  };
  return { access, loads, released };
}

function clock() {
  let time = 0;
  return () => ++time;
}

describe('dominantColor', () => {
  it.each<[string, number[], RGB | null]>([
    ['a solid cover gives its colour', solid([200, 40, 40]), [200, 40, 40]],
    ['an all-white cover gives none', solid([255, 252, 251]), null],
    ['a fully transparent cover gives none', solid([10, 200, 10], 0), null],
    ['a cover transparent below alpha 125 gives none', solid([10, 200, 10], 124), null],
    ['white and transparent pixels are skipped', [...solid([255, 255, 255], 255, 300), ...solid([0, 0, 0], 0, 300), ...solid([30, 60, 90], 255, 100)], [30, 60, 90]],
    ['an empty image gives none', [], null],
  ])('%s', (_, pixels, expected) => {
    const found = dominantColor(pixels);
    if (expected === null) expect(found).toBeNull();
    // MMCQ reports a box's mean on a 5-bit grid: within one step of 8.
    else found!.forEach((component, index) => expect(Math.abs(component - expected[index])).toBeLessThanOrEqual(8));
  });

  it('samples every 10th pixel only', () => {
    // Pixels 0, 10, 20, ... are blue; the nine between each are red.
    const pixels = Array.from({ length: 1000 }, (_, index) => (index % 10 === 0 ? [0, 0, 250, 255] : [250, 0, 0, 255])).flat();
    const [r, , b] = dominantColor(pixels)!;
    expect(b).toBeGreaterThan(200);
    expect(r).toBeLessThan(50);
  });
});

describe('theme variables', () => {
  it.each<[RGB, string]>([
    [[200, 200, 200], '#000000'],
    [[20, 40, 60], '#ffffff'],
  ])('%j gives text colour %s', (rgb, text) => {
    expect(themeVariables(rgb)['--text-color']).toBe(text);
  });

  it.each<[RGB, RGB]>([
    [[255, 0, 0], [0, 255, 255]],
    [[20, 40, 60], [60, 40, 20]],
    [[128, 128, 128], [128, 128, 128]],
  ])('the secondary of %j is %j', (rgb, secondary) => {
    expect(secondaryColor(rgb)).toEqual(secondary);
  });

  it('writes every variable from the dominant colour', () => {
    expect(themeVariables([20, 40, 60])).toEqual({
      '--primary-color': 'rgb(20, 40, 60)',
      '--primary-color-rgb': '20, 40, 60',
      '--primary-light': 'rgba(20, 40, 60, 0.2)',
      '--primary-dark': 'rgba(0, 10, 30, 0.9)',
      '--secondary-color': 'rgb(60, 40, 20)',
      '--secondary-color-rgb': '60, 40, 20',
      '--secondary-light': 'rgba(60, 40, 20, 0.2)',
      '--text-color': '#ffffff',
      '--panel-glass': 'rgba(0, 0, 0, 0.3)',
      '--entry-tint': 'rgba(20, 40, 60, 0.3)',
      '--control-fill': 'rgba(8, 12, 20, 0.2)',
      '--accent-text': expect.stringMatching(/^rgb\(\d+, \d+, \d+\)$/),
    });
  });
});

describe('ColorService', () => {
  it('gives none without an address and fails for a bad image', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { access } = fakeImages({ white: solid([255, 255, 255]) });
    const service = new ColorService({ images: access });
    await expect(service.getColors('')).resolves.toBeNull();
    await expect(service.getColors('white')).rejects.toBeInstanceOf(NoUsablePixelsError);
    await expect(service.getColors('missing')).rejects.toThrow('404');
    await expect(service.preloadColors('missing')).resolves.toBeUndefined();
  });

  it('loads once for two requests at the same time and gives both the same result', async () => {
    const { access, loads } = fakeImages();
    const service = new ColorService({ images: access });
    const [first, second] = await Promise.all([service.getColors('a'), service.getColors('a')]);
    expect(loads).toEqual(['a']);
    expect(first).toBe(second);
    expect(first?.rgbString).toMatch(/^rgb\(\d+, \d+, \d+\)$/);
  });

  it('answers from the cache unless forced, and forcing reuses the decoded image', async () => {
    const { access, loads } = fakeImages();
    const service = new ColorService({ images: access, now: clock() });
    const first = await service.getColors('a');
    expect(await service.getColors('a')).toBe(first);
    const forced = await service.getColors('a', true);
    expect(forced).not.toBe(first);
    expect(forced?.timestamp).toBeGreaterThan(first!.timestamp);
    expect(loads).toEqual(['a']);
  });

  it(`keeps ${kColorCacheSize} results: the next evicts the oldest, which is then extracted again`, async () => {
    const { access } = fakeImages();
    const pixels = vi.spyOn(access, 'pixels');
    const service = new ColorService({ images: access, now: clock() });
    for (let index = 0; index <= kColorCacheSize; index++) await service.getColors(`cover-${index}`);
    expect(service.hasColors('cover-0')).toBe(false);
    expect(service.hasColors('cover-1')).toBe(true);
    expect(service.hasColors(`cover-${kColorCacheSize}`)).toBe(true);
    pixels.mockClear();
    await service.getColors('cover-0');
    expect(pixels).toHaveBeenCalledTimes(1);
  });

  it(`keeps ${kImageCacheSize} decoded images and releases the earliest`, async () => {
    const { access, loads, released } = fakeImages();
    const service = new ColorService({ images: access, now: clock() });
    for (let index = 0; index <= kImageCacheSize; index++) await service.getColors(`cover-${index}`);
    expect(released).toEqual(['cover-0']);
    await service.getColors('cover-1', true);
    expect(loads.filter((url) => url === 'cover-1')).toHaveLength(1);
  });

  it('a preload caches the result but leaves the page alone; applying it paints the page', async () => {
    const { access } = fakeImages({ next: solid([255, 0, 0]) });
    const service = new ColorService({ images: access });
    const root = document.documentElement;
    root.style.removeProperty('--primary-color');
    await service.preloadColors('next');
    expect(service.hasColors('next')).toBe(true);
    expect(root.style.getPropertyValue('--primary-color')).toBe('');

    const store = makeStore();
    const colors = (await service.getColors('next'))!;
    store.dispatch(setTrackWithColors({ colorData: colors, backgroundSrc: 'next' }));
    expect(root.style.getPropertyValue('--primary-color')).toBe(colors.rgbString);
    expect(root.style.getPropertyValue('--secondary-color-rgb')).toBe(themeVariables(colors.rgb)['--secondary-color-rgb']);
    expect(document.body.style.backgroundColor).toBe(colors.rgbString);
  });
});
