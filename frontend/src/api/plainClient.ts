import { request, type HttpResponse } from './http';

// Without credentials: only sign-in and registration use it.
export const plainClient = {
  post<T>(path: string, body: unknown): Promise<HttpResponse<T>> {
    return request<T>('POST', path, body);
  },
};
