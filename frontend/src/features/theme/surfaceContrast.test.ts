import { describe, expect, it } from 'vitest';
import { blend, contrastRatio, type RGB } from '../../ui/accent';
import {
  controlBackdrop,
  kLightestControlGlass,
  kLightestPanelGlass,
  kMutedTextAlpha,
  kMutedTextRGB,
  entryBackdrop,
  kStrongestEntryTint,
  panelBackdrop,
  surfaceColours,
  surfaceVariables,
} from './surfaceContrast';

const kWcagText = 4.5;

const covers: [string, RGB][] = [
  ['bright yellow', [255, 255, 0]],
  ['white', [255, 255, 255]],
  ['black', [0, 0, 0]],
  ['saturated blue', [0, 0, 255]],
  ['saturated red', [255, 0, 0]],
  ['pale cyan', [150, 230, 240]],
  ['lime', [0, 255, 0]],
  ['mid grey', [128, 128, 128]],
  ['start-up dark', [19, 16, 26]],
];

const muted = (backdrop: RGB) => contrastRatio(blend(kMutedTextRGB, kMutedTextAlpha, backdrop), backdrop);

describe('text over a cover-coloured page', () => {
  it.each(covers)('%s: captions, legend, placeholder and the author read at 4.5:1 or more', (_, page) => {
    const { panelGlass, entryTint, controlGlass, accentText } = surfaceColours(page);
    const panel = panelBackdrop(page, panelGlass);
    expect(muted(panel)).toBeGreaterThanOrEqual(kWcagText);
    expect(muted(entryBackdrop(page, panel, entryTint))).toBeGreaterThanOrEqual(kWcagText);
    expect(muted(controlBackdrop(page, controlGlass))).toBeGreaterThanOrEqual(kWcagText);
    expect(contrastRatio(accentText, panel)).toBeGreaterThanOrEqual(kWcagText);
  });

  it('darkens the glass only for light covers and keeps a readable accent as it is', () => {
    expect(surfaceColours([19, 16, 26]).panelGlass).toBe(kLightestPanelGlass);
    expect(surfaceColours([19, 16, 26]).controlGlass).toBe(kLightestControlGlass);
    expect(surfaceColours([19, 16, 26]).entryTint).toBe(kStrongestEntryTint);
    expect(surfaceColours([255, 255, 0]).panelGlass).toBeGreaterThan(surfaceColours([128, 128, 128]).panelGlass);
    // A light accent already reads on the glass it needs; a black one is lightened.
    expect(surfaceColours([150, 230, 240]).accentText).toEqual([150, 230, 240]);
    expect(surfaceColours([0, 0, 0]).accentText).not.toEqual([0, 0, 0]);
  });

  it('writes the glass and the accent text as CSS colours', () => {
    expect(surfaceVariables([255, 255, 0])).toEqual({
      '--panel-glass': expect.stringMatching(/^rgba\(0, 0, 0, 0\.\d+\)$/),
      '--entry-tint': expect.stringMatching(/^rgba\(255, 255, 0, 0(\.\d+)?\)$/),
      '--control-fill': expect.stringMatching(/^rgba\(8, 12, 20, 0\.\d+\)$/),
      '--accent-text': expect.stringMatching(/^rgb\(\d+, \d+, \d+\)$/),
    });
  });
});
