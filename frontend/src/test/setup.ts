import { afterEach, vi } from 'vitest';
import { cleanup } from '@testing-library/react';
import { removeHost } from './fakeHost';
import { setReportedAddresses } from '../api/baseUrl';

// Every test starts with no page, no shell, no stubbed fetch and empty storage.
afterEach(() => {
  cleanup();
  removeHost();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  localStorage.clear();
  setReportedAddresses({});
});
