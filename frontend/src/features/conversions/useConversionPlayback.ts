import { useCallback } from 'react';
import { useAppDispatch } from '../../app/hooks';
import { useTrackPlayback } from '../player/usePlaybackControllers';
import type { Conversion } from './conversionSlice';
import { playConversion } from './conversionThunks';

// A row's play button: the conversion through the list controller.
export function useConversionPlayback() {
  const dispatch = useAppDispatch();
  const player = useTrackPlayback();
  return useCallback(
    (conversion: Conversion, downloaded: boolean, onDownloaded: (id: string) => void) =>
      dispatch(playConversion(conversion, downloaded, player, onDownloaded)),
    [dispatch, player],
  );
}
