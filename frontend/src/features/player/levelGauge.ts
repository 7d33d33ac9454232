// How the level gauge draws a level report: its label, how full the bar is,
// and its colour from green at the lowest level towards red at the highest.

export const kNoLevelLabel = 'Not playing';

// Levels count from 1 for the listener; the back end counts from 0. A track
// without levels, or none at all, plays no level.
export function levelLabel(currentLevel: number, maxLevel: number): string {
  if (maxLevel <= 0) return kNoLevelLabel;
  return `Level ${Math.min(currentLevel, maxLevel - 1) + 1} of ${maxLevel}`;
}

// Per cent of the bar filled. With one level the bar is full; with none, empty.
export function levelFillPercent(currentLevel: number, maxLevel: number): number {
  if (maxLevel <= 0) return 0;
  if (maxLevel === 1) return 100;
  return (Math.round((currentLevel / (maxLevel - 1)) * 100) / 100) * 100;
}

export interface GaugeColour {
  fill: string;
  glow: string;
  glowPx: number;
}

export function levelColour(currentLevel: number, maxLevel: number, fillPercent: number): GaugeColour {
  const ratio = maxLevel > 0 ? currentLevel / maxLevel : 0;
  const red = Math.min(255, Math.round(ratio * 255));
  const green = Math.min(255, Math.round((1 - ratio) * 255));
  return {
    fill: `rgba(${red}, ${green}, 0, 0.65)`,
    glow: `rgba(${red}, ${green}, 0, 0.5)`,
    glowPx: Math.min(fillPercent / 2, 18),
  };
}

// A change of level slides the bar over this time, drawn in steps of
// kSlideStepMs: without a graphics card each frame is a repaint, and a slide
// at the screen's rate cost more than the rest of the page while the level
// moved.
export const kSlideMs = 1500;
export const kSlideStepMs = 100;

// Where the bar stands `elapsedMs` into a slide from `from` to `to` (per cent
// filled): quick at first, gentle at the end, and exactly `to` once the
// slide is over.
export function slidePercent(from: number, to: number, elapsedMs: number): number {
  if (elapsedMs >= kSlideMs) return to;
  const t = Math.max(0, elapsedMs) / kSlideMs;
  return from + (to - from) * (1 - (1 - t) ** 3);
}
