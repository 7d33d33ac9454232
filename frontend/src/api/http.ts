import { readyBaseURL } from './baseUrl';

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

export interface HttpResponse<T> {
  status: number;
  data: T;
}

// A response outside 2xx, or no response at all (status 0).
export class HttpError extends Error {
  readonly status: number;
  readonly data: unknown;

  constructor(status: number, data: unknown, message: string) {
    super(message);
    this.name = 'HttpError';
    this.status = status;
    this.data = data;
  }
}

// The API server's error records carry their text in "Msg".
export function serverMessage(data: unknown): string | undefined {
  if (typeof data !== 'object' || data === null) return undefined;
  const text = (data as Record<string, unknown>).Msg;
  return typeof text === 'string' && text !== '' ? text : undefined;
}

async function readBody(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export interface RequestOptions {
  headers?: Record<string, string>;
  signal?: AbortSignal;
}

// One request to the API server. JSON bodies go as JSON; FormData as
// multipart. Resolves for 2xx, rejects with HttpError otherwise.
export async function request<T>(
  method: HttpMethod,
  path: string,
  body?: unknown,
  options: RequestOptions = {},
): Promise<HttpResponse<T>> {
  const headers: Record<string, string> = { Accept: 'application/json', ...options.headers };
  let payload: BodyInit | undefined;
  if (body instanceof FormData) {
    payload = body;
  } else if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    payload = JSON.stringify(body);
  }
  const base = await readyBaseURL();
  let response: Response;
  try {
    response = await fetch(base + path, { method, headers, body: payload, signal: options.signal });
  } catch (reason) {
    throw new HttpError(0, null, reason instanceof Error ? reason.message : String(reason));
  }
  const data = await readBody(response);
  if (!response.ok)
    throw new HttpError(response.status, data, serverMessage(data) ?? `request failed with status ${response.status}`);
  return { status: response.status, data: data as T };
}
