// Follows whether the API server answers while the main screen is shown:
// the list switches to the tracks on this computer when it goes away, and
// everything the page showed from it is asked for again when it is back.
import { useEffect, useRef } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import type { AppThunk } from '../../app/store';
import { loadProfile } from '../auth/session';
import { type ServerReach } from '../connection/connectionSlice';
import { kOfflineProbeIntervalMs, probeServer } from '../connection/serverProbe';
import { setPlaylistError } from '../playlists/playlistSlice';
import { loadPlaylists, selectPlaylist } from '../playlists/playlistThunks';
import { catalogueListOf } from '../tracks/catalogueList';

// The list shows the tracks on this computer, unless the fetch that found
// the server gone is about to show them anyway.
export const serverWentAway = (): AppThunk => (dispatch, getState) => {
  const pager = catalogueListOf(dispatch, getState);
  if (getState().player.isLocalTracksMode || pager.state().isFetchingFresh) return;
  void pager.refresh();
};

// The catalogue, the playlists (with the chosen one's tracks) and the
// profile again; a failure of the outage is not the server's word any more.
export const serverCameBack = (): AppThunk => (dispatch, getState) => {
  if (!getState().player.isLocalTracksMode) void catalogueListOf(dispatch, getState).refresh();
  dispatch(setPlaylistError(null));
  void dispatch(loadPlaylists());
  const selected = getState().playlist.selectedPlaylist;
  if (selected) void dispatch(selectPlaylist(selected));
  void dispatch(loadProfile());
};

// Probes once when the main screen appears, then every few seconds while
// the server is away, and reacts to each change.
export function useServerWatch() {
  const dispatch = useAppDispatch();
  const server = useAppSelector((state) => state.connection.server);
  const seen = useRef<ServerReach>(server);

  useEffect(() => {
    void dispatch(probeServer());
  }, [dispatch]);

  useEffect(() => {
    if (server !== 'unreachable') return;
    const timer = setInterval(() => void dispatch(probeServer()), kOfflineProbeIntervalMs);
    return () => clearInterval(timer);
  }, [server, dispatch]);

  useEffect(() => {
    if (seen.current === server) return;
    seen.current = server;
    dispatch(server === 'reachable' ? serverCameBack() : serverWentAway());
  }, [server, dispatch]);
}
