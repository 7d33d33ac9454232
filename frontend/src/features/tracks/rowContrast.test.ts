import { describe, expect, it } from 'vitest';
import type { RGB } from '../../ui/accent';
import {
  contrastRatio,
  kLightestRowFill,
  kRowAuthorRGB,
  kRowTextContrast,
  kRowTitleRGB,
  rowColourOver,
  rowFillAlpha,
} from './rowContrast';

describe('row glass', () => {
  const pages: [string, RGB][] = [
    ['white', [255, 255, 255]],
    ['pale yellow', [250, 240, 160]],
    ['light cyan', [150, 230, 240]],
    ['salmon', [230, 120, 110]],
    ['brick', [138, 78, 71]],
    ['mid grey', [128, 128, 128]],
    ['start-up dark', [19, 16, 26]],
  ];

  it.each(pages)('keeps the title and the author readable over a %s page', (_, page) => {
    const alpha = rowFillAlpha(page);
    for (const text of [kRowTitleRGB, kRowAuthorRGB])
      expect(contrastRatio(text, rowColourOver(page, alpha))).toBeGreaterThanOrEqual(kRowTextContrast);
  });

  it('darkens the glass only as far as a light page needs', () => {
    expect(rowFillAlpha([19, 16, 26])).toBe(kLightestRowFill);
    expect(rowFillAlpha([128, 128, 128])).toBeLessThan(rowFillAlpha([250, 240, 160]));
    expect(rowFillAlpha([250, 240, 160])).toBeLessThanOrEqual(rowFillAlpha([255, 255, 255]));
  });

  it('measures contrast as the accessibility guidelines do', () => {
    expect(contrastRatio([255, 255, 255], [0, 0, 0])).toBeCloseTo(21, 5);
    expect(contrastRatio([119, 119, 119], [255, 255, 255])).toBeCloseTo(4.48, 2);
  });
});
