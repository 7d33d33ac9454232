// Colours derived from the accent for the frame's buttons.
export type RGB = readonly [number, number, number];

export function rgba([r, g, b]: RGB, alpha: number) {
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

export function lighten([r, g, b]: RGB, amount: number): RGB {
  return [Math.min(255, r + amount), Math.min(255, g + amount), Math.min(255, b + amount)];
}

function channel(value: number) {
  const c = value / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance([r, g, b]: RGB) {
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

export function contrastRatio(a: RGB, b: RGB) {
  const [light, dark] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// The colour seen where `top` at `alpha` lies over `under`.
export function blend(top: RGB, alpha: number, under: RGB): RGB {
  return [0, 1, 2].map((i) => top[i] * alpha + under[i] * (1 - alpha)) as unknown as RGB;
}

const kWhite: RGB = [255, 255, 255];
const kBlack: RGB = [0, 0, 0];

// The accent as a text colour on `backdrop`: moved towards white (or black,
// on a light backdrop) only as far as it takes to reach `ratio`, so it
// keeps the cover's hue wherever the cover allows.
export function readableTextOn(accent: RGB, backdrop: RGB, ratio: number): RGB {
  const target = contrastRatio(kWhite, backdrop) >= contrastRatio(kBlack, backdrop) ? kWhite : kBlack;
  for (let share = 0; share < 1; share += 0.05) {
    const text = blend(target, share, accent).map(Math.round) as unknown as RGB;
    if (contrastRatio(text, backdrop) >= ratio) return text;
  }
  return target;
}
