import type { RGB } from '../../ui/accent';
import { contrastRatio, rgba } from '../../ui/accent';

export { contrastRatio, relativeLuminance } from '../../ui/accent';

// Rows are a dark glass over the page, whose colour follows the cover and
// may be very light. The glass is made just dark enough that the rows' text
// keeps a readable contrast on it, and no darker.

export const kRowTitleRGB: RGB = [242, 246, 250];
// The author line, dimmer than the title: the text the glass must carry.
export const kRowAuthorRGB: RGB = [196, 210, 222];
const kGlassRGB: RGB = [8, 12, 20];
export const kLightestRowFill = 0.34;
const kDarkestRowFill = 0.8;
// Normal-size text (WCAG AA), with a margin for the background picture
// that shows through the page's colour.
export const kRowTextContrast = 5;

// The colour seen where the glass at `alpha` lies over `page`.
export function rowColourOver(page: RGB, alpha: number): RGB {
  return page.map((value, i) => value * (1 - alpha) + kGlassRGB[i] * alpha) as unknown as RGB;
}

// The lightest glass on which the dimmest text reaches the contrast we want.
export function rowFillAlpha(page: RGB): number {
  for (let alpha = kLightestRowFill; alpha < kDarkestRowFill; alpha += 0.02) {
    if (contrastRatio(kRowAuthorRGB, rowColourOver(page, alpha)) >= kRowTextContrast) return alpha;
  }
  return kDarkestRowFill;
}

// The row fill and the slightly darker one under the pointer, as CSS colours.
export function rowFills(page: RGB) {
  const alpha = rowFillAlpha(page);
  return { fill: rgba(kGlassRGB, alpha), hover: rgba(kGlassRGB, Math.min(0.9, alpha + 0.1)) };
}
