import { afterEach, beforeEach, vi } from 'vitest';
import { cleanup } from '@testing-library/react';
import { removeHost } from './fakeHost';
import { setReportedAddresses } from '../api/baseUrl';

// The address the program reports once GetAppConfig answered; the page
// inside the program sends no authenticated request before it.
export const kTestServerURL = 'http://api.test';

beforeEach(() => {
  setReportedAddresses({ serverURL: kTestServerURL });
});

// Every test starts with no page, no shell, no stubbed fetch and empty storage.
afterEach(() => {
  cleanup();
  removeHost();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  localStorage.clear();
  setReportedAddresses({});
});

// jsdom measures nothing; components that watch their size only need the API.
if (typeof globalThis.ResizeObserver === 'undefined') {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
}
