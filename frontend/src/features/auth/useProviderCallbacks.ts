import { useEffect } from 'react';
import { on } from '../../bridge/bridge';
import { toast } from 'react-toastify';
import { useAppDispatch } from '../../app/hooks';
import { setCurrentPage } from '../../ui/pageSlice';
import { kSignInFailed, rememberSignIn } from './session';
import type { UserRecord } from './userSlice';

// The sign-in answer a provider callback carries, or null when it is not a
// JSON record.
export function parseProviderPayload(payload: unknown): UserRecord | null {
  let value = payload;
  if (typeof payload === 'string') {
    try {
      value = JSON.parse(payload);
    } catch {
      return null;
    }
  }
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as UserRecord) : null;
}

// While a sign-in or registration page is shown, a provider's answer signs
// the user in; the main screen then loads the profile.
export function useProviderCallbacks() {
  const dispatch = useAppDispatch();
  useEffect(() => {
    const accept = (payload: unknown) => {
      const user = parseProviderPayload(payload);
      if (!user) {
        console.error('provider sign-in answer is not JSON');
        return;
      }
      if (!user.accessToken) {
        toast.error(kSignInFailed);
        return;
      }
      // Kept in the back end's store as a password sign-in is, so an offline
      // start shows this account.
      void dispatch(rememberSignIn(user, String(user.email ?? ''))).then(() => dispatch(setCurrentPage('index')));
    };
    const stops = [on('googleCallback', accept), on('facebookCallback', accept)];
    return () => stops.forEach((stop) => stop());
  }, [dispatch]);
}
