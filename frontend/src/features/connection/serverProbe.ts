import type { AppThunk } from '../../app/store';
import { call } from '../../bridge/bridge';
import { type ServerReach, serverReachChanged } from './connectionSlice';

// While the server is away the page asks again this often, so it notices
// within a few seconds that it is back; while it answers nobody polls.
export const kOfflineProbeIntervalMs = 5000;

// One probe in flight per store; whoever asks meanwhile shares its answer.
// Keyed by the store's getState, as the list's pager is.
const probes = new WeakMap<object, Promise<ServerReach>>();

// Asks the back end whether the API server can be reached and records the
// answer. A probe that could not be made at all changes nothing.
export const probeServer = (): AppThunk<Promise<ServerReach>> => (dispatch, getState) => {
  const inFlight = probes.get(getState);
  if (inFlight) return inFlight;
  const probe = (async (): Promise<ServerReach> => {
    let reach: ServerReach;
    try {
      reach = (await call('CheckInternetConnection')) ? 'reachable' : 'unreachable';
    } catch (reason) {
      console.error('connectivity check failed:', reason);
      return getState().connection.server;
    }
    if (getState().connection.server !== reach) dispatch(serverReachChanged(reach));
    return reach;
  })().finally(() => probes.delete(getState));
  probes.set(getState, probe);
  return probe;
};
