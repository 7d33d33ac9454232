import { setUnauthorizedHandler, setUnreachableHandler } from '../api/authClient';
import { forcedSignOut } from '../features/auth/session';
import { probeServer } from '../features/connection/serverProbe';
import type { AppStore } from './store';

// Gives the authenticated client the store's forced sign-out, and its
// check of the server when a request went unanswered.
export function connectApi(store: AppStore) {
  setUnauthorizedHandler(() => store.dispatch(forcedSignOut()));
  setUnreachableHandler(() => void store.dispatch(probeServer()));
}
