// The last few minutes of what the tracker counted and chose, for the live
// plot under the level gauge. Bounded in time and in samples, so hours of
// playback keep the same small buffer.

import type { ActivityUpdate } from '../../bridge/bridge';

// Event payloads arrive untyped; anything without whole numbers is dropped.
export function parseActivityUpdate(value: unknown): ActivityUpdate | null {
  if (typeof value !== 'object' || value === null) return null;
  const { count, level, heardLevel, maxLevel, slope } = value as Record<string, unknown>;
  if (!Number.isInteger(count) || !Number.isInteger(level) || !Number.isInteger(maxLevel)) return null;
  const update: ActivityUpdate = { count: count as number, level: level as number, maxLevel: maxLevel as number };
  if (Number.isInteger(heardLevel)) update.heardLevel = heardLevel as number;
  if (typeof slope === 'number' || slope === null) update.slope = slope;
  return update;
}

export const kActivityWindowMs = 3 * 60 * 1000;
// Until that much has been seen, the plot spans what there is, but at least
// this: a fresh track's first rises fill the plot instead of a sliver of it.
export const kMinActivityWindowMs = 30 * 1000;
// Ticks are rarely shorter than 50 ms: this holds the whole window with room.
export const kMaxActivitySamples = 4096;

export interface ActivitySample extends ActivityUpdate {
  atMs: number;
}

// One column of the plot: the activity counted in its time span, and the
// level heard and the level asked for at its end (null where nothing was
// playing). They differ while a change waits for its beat, bar or cycle.
export interface ActivityColumn {
  count: number;
  level: number | null;
  requestedLevel: number | null;
  maxLevel: number;
}

export class ActivityHistory {
  private samples: ActivitySample[] = [];
  private first = 0;

  constructor(
    private windowMs = kActivityWindowMs,
    private capacity = kMaxActivitySamples,
    private minWindowMs = kMinActivityWindowMs,
  ) {}

  push(update: ActivityUpdate, atMs: number): void {
    this.samples.push({ ...update, atMs });
    this.prune(atMs);
  }

  clear(): void {
    this.samples = [];
    this.first = 0;
  }

  size(): number {
    return this.samples.length - this.first;
  }

  latest(): ActivitySample | undefined {
    return this.size() > 0 ? this.samples[this.samples.length - 1] : undefined;
  }

  // The time the plot spans at `nowMs`: the samples kept, within the window's
  // bounds.
  spanMs(nowMs: number): number {
    const oldest = this.size() > 0 ? this.samples[this.first].atMs : nowMs;
    return Math.min(this.windowMs, Math.max(this.minWindowMs, nowMs - oldest));
  }

  // The span ending at `nowMs` split into `columnCount` equal parts, oldest
  // first.
  columns(nowMs: number, columnCount: number): ActivityColumn[] {
    const columns: ActivityColumn[] = Array.from({ length: columnCount }, () => ({
      count: 0,
      level: null,
      requestedLevel: null,
      maxLevel: 0,
    }));
    if (columnCount <= 0) return columns;
    const spanMs = this.spanMs(nowMs);
    const start = nowMs - spanMs;
    const span = spanMs / columnCount;
    for (let i = this.first; i < this.samples.length; ++i) {
      const sample = this.samples[i];
      if (sample.atMs < start || sample.atMs > nowMs) continue;
      const index = Math.min(columnCount - 1, Math.floor((sample.atMs - start) / span));
      const column = columns[index];
      column.count += sample.count;
      column.level = sample.heardLevel ?? sample.level;
      column.requestedLevel = sample.level;
      column.maxLevel = sample.maxLevel;
    }
    return columns;
  }

  private prune(nowMs: number): void {
    const oldest = nowMs - this.windowMs;
    while (this.first < this.samples.length && this.samples[this.first].atMs < oldest) ++this.first;
    const excess = this.size() - this.capacity;
    if (excess > 0) this.first += excess;
    // Compact now and then instead of shifting on every push.
    if (this.first > this.capacity) {
      this.samples = this.samples.slice(this.first);
      this.first = 0;
    }
  }
}
