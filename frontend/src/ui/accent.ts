// Colours derived from the accent for the frame's buttons.
export type RGB = readonly [number, number, number];

export function rgba([r, g, b]: RGB, alpha: number) {
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

export function lighten([r, g, b]: RGB, amount: number): RGB {
  return [Math.min(255, r + amount), Math.min(255, g + amount), Math.min(255, b + amount)];
}

// Black text on light accents, white on dark ones; an accent that is not
// "rgb(r, g, b)" counts as white text.
export function readableTextOn(accent: string): '#000000' | '#ffffff' {
  const match = /^rgb\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)$/.exec(accent);
  if (!match) return '#ffffff';
  const [r, g, b] = match.slice(1).map(Number);
  return 0.299 * r + 0.587 * g + 0.114 * b > 186 ? '#000000' : '#ffffff';
}
