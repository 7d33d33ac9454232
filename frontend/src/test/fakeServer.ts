import { vi } from 'vitest';

export interface SentRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: unknown;
}

export interface Reply {
  status?: number;
  body?: unknown;
}

type Route = (request: SentRequest) => Reply | Promise<Reply>;

// Replaces fetch with a table of routes ("POST /api/user/login"), records
// every request, and answers 404 for anything else. Undo with
// vi.unstubAllGlobals().
export function fakeServer(routes: Record<string, Route> = {}) {
  const requests: SentRequest[] = [];
  const fetch = vi.fn(async (input: string | URL | Request, init: RequestInit = {}) => {
    const url = String(input);
    const method = (init.method ?? 'GET').toUpperCase();
    const headers = { ...(init.headers as Record<string, string> | undefined) };
    const body = typeof init.body === 'string' ? JSON.parse(init.body) : init.body;
    const request = { method, url, headers, body };
    requests.push(request);
    const path = new URL(url).pathname;
    const route = routes[`${method} ${path}`];
    const reply = route ? await route(request) : { status: 404, body: { Msg: 'not found' } };
    const text = reply.body === undefined ? '' : JSON.stringify(reply.body);
    return new Response(text, { status: reply.status ?? 200, headers: { 'Content-Type': 'application/json' } });
  });
  vi.stubGlobal('fetch', fetch);
  return { requests };
}
