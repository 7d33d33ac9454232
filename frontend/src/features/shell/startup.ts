import { call } from '../../bridge/bridge';
import type { AppThunk } from '../../app/store';
import { awaitReportedAddresses } from '../../api/baseUrl';
import { kAccessTokenKey } from '../../api/authClient';
import { kBridgeTimeLimitMs, loadProfile } from '../auth/session';
import { withinTimeLimit } from '../../bridge/timeLimit';
import { notify } from '../../ui/notify';
import { setUserPlaylists } from '../playlists/playlistSlice';
import { configFetched } from '../../api/configSlice';
import { setCurrentPage } from '../../ui/pageSlice';
import { setShowAccessibilityModal } from '../../ui/uiSlice';

export const kConfigUnavailable = 'Could not read the app configuration; the server cannot be reached';

// Runs when the main screen is shown.
export const startMainScreen = (): AppThunk<Promise<void>> => async (dispatch) => {
  const config = withinTimeLimit(call('GetAppConfig'), kBridgeTimeLimitMs, 'The app configuration');
  // The page's requests go where the back end's do; they wait for the answer.
  awaitReportedAddresses(config);

  const steps: Promise<unknown>[] = [];
  if (!localStorage.getItem(kAccessTokenKey)) {
    dispatch(setCurrentPage('login'));
  } else {
    steps.push(dispatch(loadProfile()));
    steps.push(
      call('CheckAccessibilityPermission').then(
        (permission) => {
          if (permission.platform === 'darwin' && !permission.isGranted) dispatch(setShowAccessibilityModal(true));
        },
        (reason) => console.error('accessibility check failed:', reason),
      ),
    );
  }
  steps.push(
    config.then(
      (answer) => dispatch(configFetched(answer)),
      (reason) => {
        console.error('reading the app configuration failed:', reason);
        notify('error', kConfigUnavailable);
      },
    ),
  );
  dispatch(setUserPlaylists([]));
  await Promise.all(steps);
};
