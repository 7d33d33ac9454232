import type { HostBridge } from '../bridge/bridge';

type Answer = (...args: unknown[]) => unknown;

// A stand-in for the shell's window.sonavell: answers calls from a table
// (an answer may throw to reject) and lets a test deliver events.
export class FakeHost implements HostBridge {
  calls: { method: string; args: unknown[] }[] = [];
  private handlers = new Map<string, Set<(value: unknown) => void>>();

  constructor(public answers: Record<string, Answer> = {}) {}

  async call(method: string, ...args: unknown[]): Promise<unknown> {
    this.calls.push({ method, args });
    const answer = this.answers[method];
    if (!answer) throw new Error(`unknown method ${method}`);
    return answer(...args);
  }

  on(name: string, handler: (value: unknown) => void) {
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

  callsOf(method: string) {
    return this.calls.filter((entry) => entry.method === method).map((entry) => entry.args);
  }
}

// The answers a signed-out page meets at start-up; override per test.
export function standardAnswers(overrides: Record<string, Answer> = {}): Record<string, Answer> {
  const store = new Map<string, string>();
  return {
    GetAppConfig: () => ({ accessToken: '', serverURL: 'http://api.test', imageServerURL: 'http://localhost:45678' }),
    SaveToStore: (key, value) => void store.set(String(key), String(value)),
    LoadFromStore: (key) => store.get(String(key)) ?? '',
    ClearStore: () => void store.clear(),
    CheckInternetConnection: () => true,
    CheckAccessibilityPermission: () => ({ isGranted: true, platform: 'linux' }),
    PerformLogout: () => undefined,
    QuitApplication: () => undefined,
    OpenURL: () => undefined,
    GetAuthServerPort: () => '47679',
    AuthService: () => '47679',
    SetNowPlaying: () => null,
    GetVolume: () => ({ volume: 1, muted: false }),
    SetVolume: () => undefined,
    ...overrides,
  };
}

// Installs a fake shell for one test; undo with removeHost().
export function installHost(answers: Record<string, Answer> = standardAnswers()): FakeHost {
  const host = new FakeHost(answers);
  window.sonavell = host;
  return host;
}

export function removeHost() {
  delete window.sonavell;
}
