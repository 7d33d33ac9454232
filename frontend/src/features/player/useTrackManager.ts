import { useCallback, useEffect } from 'react';
import { call, on, type ItemsResponse, type PlaybackStatus, type PLResponseItem } from '../../bridge/bridge';
import { useAppDispatch } from '../../app/hooks';
import {
  levelUpdated,
  parseLevelUpdate,
  playbackFailed,
  playRequested,
  playStarted,
  statusReceived,
  stopped,
  tracksLoaded,
  tracksLoadFailed,
} from './playerSlice';

// How the music follows the typing rate: the window it averages over and how
// fast the level may climb or fall.
export const kReactionTimeMs = 4000;
export const kAccelerationSlope = 0.2;
export const kDecelerationSlope = -0.2;

export const kLevelUpdateEvent = 'levelUpdate';

function messageOf(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

// Loads the local tracks, follows the level events and offers play/stop.
export function useTrackManager() {
  const dispatch = useAppDispatch();

  // The status only refines what the page already shows, so a failure to
  // read it is not worth reporting.
  const refreshStatus = useCallback(async () => {
    try {
      dispatch(statusReceived(await call<PlaybackStatus>('GetStatus')));
    } catch {
      // keep the state the play/stop answers left
    }
  }, [dispatch]);

  useEffect(() => {
    let current = true;
    call<ItemsResponse<PLResponseItem>>('GetLocalTracks').then(
      (answer) => current && dispatch(tracksLoaded(answer)),
      (reason: unknown) => current && dispatch(tracksLoadFailed(messageOf(reason))),
    );
    void refreshStatus();
    return () => {
      current = false;
    };
  }, [dispatch, refreshStatus]);

  useEffect(
    () =>
      on(kLevelUpdateEvent, (value) => {
        const level = parseLevelUpdate(value);
        if (level) dispatch(levelUpdated(level));
      }),
    [dispatch],
  );

  const play = useCallback(
    async (trackId: string) => {
      dispatch(playRequested(trackId));
      try {
        await call('Play', trackId, kReactionTimeMs, kAccelerationSlope, kDecelerationSlope);
        dispatch(playStarted(trackId));
      } catch (reason) {
        dispatch(playbackFailed(messageOf(reason)));
      }
      await refreshStatus();
    },
    [dispatch, refreshStatus],
  );

  const stop = useCallback(async () => {
    try {
      await call('Stop');
      dispatch(stopped());
    } catch (reason) {
      dispatch(playbackFailed(messageOf(reason)));
    }
    await refreshStatus();
  }, [dispatch, refreshStatus]);

  return { play, stop };
}
