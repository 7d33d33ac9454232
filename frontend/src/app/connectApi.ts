import { setUnauthorizedHandler } from '../api/authClient';
import { forcedSignOut } from '../features/auth/session';
import type { AppStore } from './store';

// Gives the authenticated client the store's forced sign-out.
export function connectApi(store: AppStore) {
  setUnauthorizedHandler(() => store.dispatch(forcedSignOut()));
}
