import { describe, expect, it, vi } from 'vitest';
import { makeImmediateTasks } from './immediateTasks';

function nextMessage(): Promise<void> {
  return new Promise((resolve) => window.addEventListener('message', () => resolve(), { once: true }));
}

describe('immediate tasks', () => {
  it('runs the tasks queued together in order, on one message of the window to itself', async () => {
    const posted = vi.spyOn(window, 'postMessage');
    const tasks = makeImmediateTasks(window);
    const ran: string[] = [];
    tasks.setImmediate(() => ran.push('first'));
    tasks.setImmediate(() => ran.push('second'));
    expect(ran).toEqual([]);
    expect(posted).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(ran).toEqual(['first', 'second']));
    posted.mockRestore();
  });

  it('leaves a task queued while others run for the next message', async () => {
    const tasks = makeImmediateTasks(window);
    const ran: string[] = [];
    tasks.setImmediate(() => {
      ran.push('outer');
      tasks.setImmediate(() => ran.push('inner'));
      expect(ran).toEqual(['outer']);
    });
    await vi.waitFor(() => expect(ran).toEqual(['outer', 'inner']));
  });

  it('keeps its messages from the page and other messages from its tasks', async () => {
    const tasks = makeImmediateTasks(window);
    const seen: unknown[] = [];
    const listener = (event: MessageEvent) => seen.push(event.data);
    window.addEventListener('message', listener);
    const ran = vi.fn();
    tasks.setImmediate(ran);
    await vi.waitFor(() => expect(ran).toHaveBeenCalledTimes(1));
    window.postMessage('sonavell:immediate-tasks:other', '*');
    await nextMessage();
    expect(seen).toEqual(['sonavell:immediate-tasks:other']);
    expect(ran).toHaveBeenCalledTimes(1);
    window.removeEventListener('message', listener);
  });

  it('runs the tasks after one that throws, and reports the error as uncaught', async () => {
    const reportError = vi.fn();
    vi.stubGlobal('reportError', reportError);
    const tasks = makeImmediateTasks(window);
    const after = vi.fn();
    tasks.setImmediate(() => {
      throw new Error('task failed');
    });
    tasks.setImmediate(after);
    await vi.waitFor(() => expect(after).toHaveBeenCalledTimes(1));
    vi.unstubAllGlobals();
    expect(reportError).toHaveBeenCalledWith(new Error('task failed'));
  });
});
