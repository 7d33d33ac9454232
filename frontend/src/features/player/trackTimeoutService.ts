// The auto-play timer: one expiry after a fixed time per track, and a tick
// on every beat of the panel's clock with the time left, for the countdown.
// One instance serves the whole page, so starting it again replaces whatever
// was running.

import { type PanelBeat, panelBeat } from './panelBeat';

export type ExpiryCallback = () => void;
export type TickCallback = (remainingMs: number) => void;

export class TrackTimeoutService {
  private expiry: ReturnType<typeof setTimeout> | undefined;
  private stopTicking: (() => void) | undefined;
  private startedAt = 0;
  private duration = 0;
  private remaining = 0;

  constructor(
    private log: (message: string, reason?: unknown) => void = console.warn,
    private beat: PanelBeat = panelBeat,
  ) {}

  start(durationMs: number, onExpire: ExpiryCallback, onTick?: TickCallback): void {
    this.clear();
    if (!(durationMs > 0)) {
      this.log('[TrackTimeoutService] Invalid duration, timeout not started');
      return;
    }
    this.startedAt = Date.now();
    this.duration = durationMs;
    this.remaining = durationMs;
    this.expiry = setTimeout(() => {
      // No tick may follow the expiry, even one already due.
      this.clear();
      try {
        onExpire();
      } catch (reason) {
        this.log('[TrackTimeoutService] Expiry callback failed', reason);
      }
    }, durationMs);
    // The time left is read from the clock, not counted in beats: the beat
    // may have started before this timer, and stops while the window is hidden.
    this.stopTicking = this.beat.subscribe(() => {
      this.remaining = Math.max(0, this.duration - (Date.now() - this.startedAt));
      onTick?.(this.remaining);
    });
  }

  clear(): void {
    if (this.expiry !== undefined) clearTimeout(this.expiry);
    this.stopTicking?.();
    this.expiry = undefined;
    this.stopTicking = undefined;
    this.duration = 0;
    this.remaining = 0;
  }

  isRunning(): boolean {
    return this.expiry !== undefined;
  }

  remainingMs(): number {
    return this.remaining;
  }

  // Per cent of the running time already passed, 0 when nothing runs.
  getProgress(): number {
    return timeoutProgress(this.duration, this.remaining);
  }
}

export function timeoutProgress(durationMs: number, remainingMs: number): number {
  if (durationMs <= 0) return 0;
  return Math.min(100, Math.max(0, ((durationMs - remainingMs) / durationMs) * 100));
}

// "m:ss", the seconds rounded up so the last second reads 0:01, not 0:00.
export function formatCountdown(remainingMs: number): string {
  const totalSeconds = Math.ceil(Math.max(0, remainingMs) / 1000);
  const minutes = Math.floor(totalSeconds / 60);
  const seconds = totalSeconds % 60;
  return `${minutes}:${String(seconds).padStart(2, '0')}`;
}

export const kMinuteMs = 60000;

export function timeoutMinutes(timeoutMs: number): number {
  return Math.round(timeoutMs / kMinuteMs);
}

// The minutes field's text as a time, or null when it is not a whole number of
// at least one minute.
export function parseTimeoutMinutes(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const minutes = Number(trimmed);
  return minutes >= 1 ? minutes * kMinuteMs : null;
}

export function decreasedTimeout(timeoutMs: number): number {
  return Math.max(1, timeoutMinutes(timeoutMs) - 1) * kMinuteMs;
}

export function increasedTimeout(timeoutMs: number): number {
  return (timeoutMinutes(timeoutMs) + 1) * kMinuteMs;
}
