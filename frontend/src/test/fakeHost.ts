import type { EventHandler, HostBridge } from '../bridge/bridge';

// A stand-in for the shell's window.sonavell: answers calls from a table and
// lets a test deliver events.
export class FakeHost implements HostBridge {
  calls: { method: string; args: unknown[] }[] = [];
  private handlers = new Map<string, Set<EventHandler>>();

  constructor(private answers: Record<string, (...args: unknown[]) => unknown> = {}) {}

  async call(method: string, ...args: unknown[]): Promise<unknown> {
    this.calls.push({ method, args });
    const answer = this.answers[method];
    if (!answer) throw new Error(`unknown method ${method}`);
    return answer(...args);
  }

  on(name: string, handler: EventHandler) {
    let set = this.handlers.get(name);
    if (!set) this.handlers.set(name, (set = new Set()));
    set.add(handler);
    return () => {
      set.delete(handler);
    };
  }

  deliver(name: string, value?: unknown) {
    for (const handler of [...(this.handlers.get(name) ?? [])]) handler(value);
  }

  subscriberCount(name: string) {
    return this.handlers.get(name)?.size ?? 0;
  }
}
