import { call, isBridgeAvailable } from '../bridge/bridge';
import { hasReportedServerURL, readyBaseURL } from './baseUrl';
import { HttpError, request, type HttpMethod, type HttpResponse, type RequestOptions } from './http';

export const kServerAddressUnknown = 'The server address is not known yet';

export const kAccessTokenKey = 'accessToken';

type UnauthorizedHandler = () => Promise<void> | void;
let onUnauthorized: UnauthorizedHandler = () => {};

// The store wires the forced sign-out in here (see app/connectApi.ts).
export function setUnauthorizedHandler(handler: UnauthorizedHandler) {
  onUnauthorized = handler;
}

type UnreachableHandler = () => void;
let onUnreachable: UnreachableHandler = () => {};

// Told when a request got no answer at all, so the page can find out
// whether the server has gone (see app/connectApi.ts).
export function setUnreachableHandler(handler: UnreachableHandler) {
  onUnreachable = handler;
}

// The page's own copy first; the back end's store after a restart that
// lost local storage.
export async function readAccessToken(): Promise<string | null> {
  const local = localStorage.getItem(kAccessTokenKey);
  if (local) return local;
  try {
    const stored = await call('LoadFromStore', kAccessTokenKey);
    return stored ? stored : null;
  } catch {
    return null;
  }
}

async function send<T>(method: HttpMethod, path: string, body?: unknown, options: RequestOptions = {}) {
  // Inside the program the token goes only to the address it reported: never
  // to the development fallback because GetAppConfig has not answered (or
  // failed).
  await readyBaseURL();
  if (isBridgeAvailable() && !hasReportedServerURL()) throw new HttpError(0, null, kServerAddressUnknown);
  const token = await readAccessToken();
  const headers = { ...options.headers };
  if (token) headers.Authorization = `Bearer ${token}`;
  try {
    return await request<T>(method, path, body, { ...options, headers });
  } catch (error) {
    if (error instanceof HttpError && error.status === 401) await onUnauthorized();
    // A request the caller cancelled was answered by nobody on purpose.
    if (error instanceof HttpError && error.status === 0 && !options.signal?.aborted) onUnreachable();
    throw error;
  }
}

// Every request but sign-in and registration. A 401 signs the user out,
// then the failure reaches the caller.
export const authClient = {
  get<T>(path: string, options?: RequestOptions): Promise<HttpResponse<T>> {
    return send<T>('GET', path, undefined, options);
  },
  post<T>(path: string, body?: unknown, options?: RequestOptions): Promise<HttpResponse<T>> {
    return send<T>('POST', path, body, options);
  },
  put<T>(path: string, body?: unknown, options?: RequestOptions): Promise<HttpResponse<T>> {
    return send<T>('PUT', path, body, options);
  },
  patch<T>(path: string, body?: unknown, options?: RequestOptions): Promise<HttpResponse<T>> {
    return send<T>('PATCH', path, body, options);
  },
  delete<T>(path: string, options?: RequestOptions): Promise<HttpResponse<T>> {
    return send<T>('DELETE', path, undefined, options);
  },
};
