import quantize from 'quantize';
import { surfaceVariables } from './surfaceContrast';

export type RGB = [number, number, number];

// Every 10th pixel is enough for a cover's main colour and keeps the work
// small on large covers.
export const kSampleStep = 10;
export const kPaletteSize = 5;
// Nearly transparent and nearly white pixels say nothing about the cover.
const kMinAlpha = 125;
const kWhiteLimit = 250;

// The dominant colour of RGBA pixels: the first entry of an MMCQ palette of
// five (the box with the largest population × volume), or null when no
// pixel is usable.
export function dominantColor(rgba: ArrayLike<number>): RGB | null {
  const samples: RGB[] = [];
  const pixelCount = Math.floor(rgba.length / 4);
  for (let pixel = 0; pixel < pixelCount; pixel += kSampleStep) {
    const at = pixel * 4;
    const r = rgba[at];
    const g = rgba[at + 1];
    const b = rgba[at + 2];
    const a = rgba[at + 3];
    if (a < kMinAlpha) continue;
    if (r > kWhiteLimit && g > kWhiteLimit && b > kWhiteLimit) continue;
    samples.push([r, g, b]);
  }
  if (samples.length === 0) return null;
  const palette = quantize(samples, kPaletteSize);
  const first = palette ? palette.palette()[0] : undefined;
  if (!first) return null;
  return [first[0], first[1], first[2]];
}

function rgbText([r, g, b]: RGB) {
  return `${r}, ${g}, ${b}`;
}

// Turning the HSL hue by half a circle while keeping saturation and
// lightness maps each component c to (max + min) - c.
export function secondaryColor([r, g, b]: RGB): RGB {
  const sum = Math.max(r, g, b) + Math.min(r, g, b);
  return [Math.round(sum - r), Math.round(sum - g), Math.round(sum - b)];
}

export function textColorOn([r, g, b]: RGB): '#000000' | '#ffffff' {
  return 0.299 * r + 0.587 * g + 0.114 * b > 186 ? '#000000' : '#ffffff';
}

// The page-wide theme variables for a dominant colour.
export function themeVariables(rgb: RGB): Record<string, string> {
  const [r, g, b] = rgb;
  const dark: RGB = [Math.max(0, r - 30), Math.max(0, g - 30), Math.max(0, b - 30)];
  const secondary = secondaryColor(rgb);
  return {
    '--primary-color': `rgb(${rgbText(rgb)})`,
    '--primary-color-rgb': rgbText(rgb),
    '--primary-light': `rgba(${rgbText(rgb)}, 0.2)`,
    '--primary-dark': `rgba(${rgbText(dark)}, 0.9)`,
    '--secondary-color': `rgb(${rgbText(secondary)})`,
    '--secondary-color-rgb': rgbText(secondary),
    '--secondary-light': `rgba(${rgbText(secondary)}, 0.2)`,
    '--text-color': textColorOn(rgb),
    ...surfaceVariables(rgb),
  };
}

export function writeThemeVariables(rgb: RGB, root: HTMLElement = document.documentElement) {
  for (const [name, value] of Object.entries(themeVariables(rgb))) root.style.setProperty(name, value);
}

// Back to the look before any cover (the style sheet's values).
export function clearThemeVariables(root: HTMLElement = document.documentElement) {
  for (const name of Object.keys(themeVariables([0, 0, 0]))) root.style.removeProperty(name);
}
