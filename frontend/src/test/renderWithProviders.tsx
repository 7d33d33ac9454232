import type { ReactElement } from 'react';
import { render } from '@testing-library/react';
import { Provider } from 'react-redux';
import { makeStore, type RootState } from '../app/store';
import { connectApi } from '../app/connectApi';

// A fresh store per test, wired to the API clients as the page wires its
// own, so no state leaks between tests.
export function renderWithProviders(ui: ReactElement, preloadedState?: Partial<RootState>) {
  const store = makeStore(preloadedState);
  connectApi(store);
  return { store, ...render(<Provider store={store}>{ui}</Provider>) };
}

// A store without a view, for thunks and listeners.
export function makeTestStore(preloadedState?: Partial<RootState>) {
  const store = makeStore(preloadedState);
  connectApi(store);
  return store;
}
