import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PanelBeat } from './panelBeat';

function setVisibility(state: DocumentVisibilityState) {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
  document.dispatchEvent(new Event('visibilitychange'));
}

// Every subscription a test makes is ended after it, so no beat outlives it.
let leaves: (() => void)[] = [];
function join(beat: PanelBeat, listener: () => void): () => void {
  const leave = beat.subscribe(listener);
  leaves.push(leave);
  return leave;
}

describe('PanelBeat', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    for (const leave of leaves) leave();
    leaves = [];
    setVisibility('visible');
    vi.useRealTimers();
  });

  it('calls every listener on one beat, whenever each joined, and runs no clock once all have left', () => {
    const beat = new PanelBeat(1000);
    const calls: string[] = [];
    const leaveA = join(beat, () => calls.push(`a@${Date.now() % 100000}`));
    vi.advanceTimersByTime(300);
    const leaveB = join(beat, () => calls.push(`b@${Date.now() % 100000}`));
    vi.advanceTimersByTime(700);
    expect(calls).toHaveLength(2);
    // Both on the same beat: one redraw for the two.
    expect(calls[0].split('@')[1]).toBe(calls[1].split('@')[1]);

    leaveA();
    leaveA();
    vi.advanceTimersByTime(1000);
    expect(calls.filter((call) => call.startsWith('b'))).toHaveLength(2);
    leaveB();
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(5000);
    expect(calls).toHaveLength(3);
  });

  it('lets a listener leave on its own beat without skipping the others', () => {
    const beat = new PanelBeat(1000);
    const seen: string[] = [];
    const leaveFirst = join(beat, () => {
      seen.push('first');
      leaveFirst();
    });
    join(beat, () => seen.push('second'));
    vi.advanceTimersByTime(2000);
    expect(seen).toEqual(['first', 'second', 'second']);
  });

  it('stops while the window is hidden and beats at once when it shows again', () => {
    const beat = new PanelBeat(1000);
    const listener = vi.fn();
    join(beat, listener);
    setVisibility('hidden');
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(10000);
    expect(listener).not.toHaveBeenCalled();

    setVisibility('visible');
    expect(listener).toHaveBeenCalledOnce();
    vi.advanceTimersByTime(1000);
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it('joined while hidden, waits for the window to show', () => {
    const beat = new PanelBeat(1000);
    setVisibility('hidden');
    const listener = vi.fn();
    const leave = join(beat, listener);
    vi.advanceTimersByTime(5000);
    expect(listener).not.toHaveBeenCalled();
    setVisibility('visible');
    expect(listener).toHaveBeenCalledOnce();
    leave();
    expect(vi.getTimerCount()).toBe(0);
  });
});
