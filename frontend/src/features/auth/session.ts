import { toast } from 'react-toastify';
import { call, type DownloadsOnLogout } from '../../bridge/bridge';
import { TimeLimitError, withinTimeLimit } from '../../bridge/timeLimit';
import type { AppThunk, RootState } from '../../app/store';
import { kAccessTokenKey } from '../../api/authClient';
import { authClient } from '../../api/authClient';
import { HttpError } from '../../api/http';
import { resetPlayerState, kInitialAccent } from '../player/playerSlice';
import { cancelPlaybackStarts } from '../player/playbackControllers';
import { trackTimeoutService } from '../player/playbackServices';
import { resetTimeoutState } from '../player/timeoutSlice';
import { resetConversionState } from '../conversions/conversionSlice';
import { resetPlaylistState } from '../playlists/playlistSlice';
import { setCurrentPage } from '../../ui/pageSlice';
import { setBodyColor } from '../theme/bodyColor';
import { clearUser, sessionEnded, setUser, type SignOutCause, type UserRecord } from './userSlice';

// How long the page waits for a bound method before it goes on without it.
export const kBridgeTimeLimitMs = 10_000;
export const kSignOutTimedOut = 'Logging out took too long; you are signed out of this window';

function logFailure(step: string) {
  return (reason: unknown) => console.error(`${step}:`, reason);
}

// Counts the sign-outs of one store: an answer asked for before the latest
// sign-out belongs to an account that has gone.
const signOuts = new WeakMap<object, number>();

export function accountEpoch(getState: () => RootState): number {
  return signOuts.get(getState) ?? 0;
}

// "Log Out" and the end of every forced sign-out. Everything that belongs to
// the account goes: its playback starts and countdown, its lists and its
// conversions (with their signed addresses). The chosen auto-play minutes and
// sensitivity stay, as settings of this machine, and so do the downloaded
// tracks and converted songs when the user chose to keep them or did not
// choose to sign out at all.
export const signOut =
  (downloads: DownloadsOnLogout = 'removeDownloads', cause?: SignOutCause): AppThunk<Promise<void>> =>
  async (dispatch, getState) => {
    signOuts.set(getState, accountEpoch(getState) + 1);
    cancelPlaybackStarts(getState);
    trackTimeoutService.clear();
    try {
      await withinTimeLimit(call('PerformLogout', downloads), kBridgeTimeLimitMs, 'Log out');
    } catch (reason) {
      logFailure('logout failed')(reason);
      // The page signs out all the same; the user learns the program did not.
      if (reason instanceof TimeLimitError) toast.error(kSignOutTimedOut);
    }
    dispatch(resetPlayerState());
    dispatch(resetTimeoutState());
    dispatch(clearUser());
    if (cause === 'sessionEnded') dispatch(sessionEnded());
    dispatch(resetPlaylistState());
    dispatch(resetConversionState());
    localStorage.clear();
    setBodyColor(kInitialAccent);
    dispatch(setCurrentPage('login'));
  };

// Several requests refused at once sign out once.
let forcedSignOutRunning: Promise<void> | null = null;

// The token was refused (the session ended on the server, the password was
// changed on another device): forget it everywhere and sign out, keeping the
// downloads. Nobody chose to remove them, and the next sign-in is most
// likely the same listener's.
export const forcedSignOut = (): AppThunk<Promise<void>> => (dispatch) => {
  forcedSignOutRunning ??= (async () => {
    try {
      await call('ClearStore');
    } catch (reason) {
      logFailure('clearing the store failed')(reason);
    }
    localStorage.removeItem(kAccessTokenKey);
    await dispatch(signOut('keepDownloads', 'sessionEnded'));
  })().finally(() => {
    forcedSignOutRunning = null;
  });
  return forcedSignOutRunning;
};

export const kSessionEnded = 'Your session ended — please sign in again';

export const kSignInFailed = 'Login failed, please check credentials';

// What the page keeps once a sign-in or registration succeeded.
export const rememberSignIn =
  (result: UserRecord, enteredEmail: string): AppThunk<Promise<void>> =>
  async (dispatch) => {
    const user = { ...result, isLogged: true };
    const token = String(user.accessToken ?? '');
    localStorage.setItem(kAccessTokenKey, token);
    const saves: [string, string][] = [
      ['email', enteredEmail],
      ['firstName', String(user.firstName ?? '')],
      ['lastName', String(user.lastName ?? '')],
      [kAccessTokenKey, token],
    ];
    await Promise.all(saves.map(([key, value]) => call('SaveToStore', key, value).catch(logFailure(`saving ${key} failed`))));
    dispatch(setUser(user));
  };

// The profile when the main screen starts: from the server when online, else
// what the last sign-in stored.
export const loadProfile = (): AppThunk<Promise<void>> => async (dispatch, getState) => {
  const epoch = accountEpoch(getState);
  const signedOutSince = () => accountEpoch(getState) !== epoch;
  let online = true;
  try {
    online = await call('CheckInternetConnection');
  } catch (reason) {
    logFailure('connectivity check failed')(reason);
  }
  if (!online) {
    const [email, firstName, lastName] = await Promise.all(
      ['email', 'firstName', 'lastName'].map((key) => call('LoadFromStore', key).catch(() => '')),
    );
    if (signedOutSince()) return;
    dispatch(setUser({ email, firstName, lastName }));
    return;
  }
  try {
    const { data } = await authClient.get<UserRecord>('/api/user');
    if (signedOutSince()) return;
    dispatch(setUser({ ...data, isLogged: true }));
  } catch (error) {
    // A refused token is told about even though the client's forced
    // sign-out has already run; any other late failure is the last
    // account's business.
    if (!(error instanceof HttpError && error.status === 401) && signedOutSince()) return;
    if (error instanceof HttpError && error.status === 401) {
      await call('ClearStore').catch(logFailure('clearing the store failed'));
      localStorage.removeItem(kAccessTokenKey);
      dispatch(setCurrentPage('login'));
      toast.info('Please re-login');
    }
  }
};
