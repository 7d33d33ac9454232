// What the Conversions dialog asks of the API server and the back end.
import type { AppThunk } from '../../app/store';
import { authClient, kAccessTokenKey } from '../../api/authClient';
import { serverMessage } from '../../api/http';
import { call, type Track } from '../../bridge/bridge';
import type { StartToken } from '../player/playbackControllers';
import { refreshCatalogue } from '../tracks/catalogueList';
import { notify } from '../../ui/notify';
import {
  addressMayHaveExpired,
  conversionFormData,
  conversionsIn,
  isRunning,
  packageFileName,
  retryRequest,
  trackFromConversion,
  type ConversionForm,
} from './conversionRules';
import {
  setConversions,
  setConversionsError,
  setConversionsLoading,
  setPollingActive,
  updateConversions,
  conversionFetchApplied,
  conversionFetchStarted,
  type Conversion,
} from './conversionSlice';

export const kConversionsPath = '/api/zevravault/conversions';
export const kConvertPath = '/api/zevravault/convert';
export const kRetryPath = '/api/zevravault/convert/retry';

const kShortToastMs = 3000;
const kLongToastMs = 5000;

function failureText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return typeof reason === 'string' ? reason : '';
}

// The server's own words for a failure: its "message", else its "Msg".
export function failureMessage(data: unknown, fallback: string): string {
  if (typeof data === 'object' && data !== null) {
    const { message } = data as { message?: unknown };
    if (typeof message === 'string' && message !== '') return message;
  }
  return serverMessage(data) ?? fallback;
}

// A silent fetch (polling) merges quietly; any other replaces the list and
// says so when it fails. An answer to a fetch older than one already
// applied is dropped, so a late poll never rolls a status back.
export const fetchConversions =
  (silent = false): AppThunk<Promise<void>> =>
  async (dispatch, getState) => {
    dispatch(conversionFetchStarted());
    const fetch = getState().conversion.newestFetch;
    const stale = () => fetch < getState().conversion.appliedFetch;
    if (!silent) dispatch(setConversionsLoading(true));
    try {
      const { data } = await authClient.get<unknown>(kConversionsPath);
      if (stale()) return;
      dispatch(conversionFetchApplied(fetch));
      const list = conversionsIn(data);
      if (list === null) {
        console.error('Unexpected response format:', data);
        if (!silent) dispatch(setConversions([]));
      } else if (silent) {
        dispatch(updateConversions(list));
      } else {
        dispatch(setConversions(list));
      }
    } catch (reason) {
      if (stale()) return;
      console.error('fetching conversions failed:', reason);
      dispatch(setConversionsError('Failed to fetch conversions'));
      if (!silent) notify('error', 'Failed to fetch conversions');
    } finally {
      if (!silent && fetch === getState().conversion.newestFetch) dispatch(setConversionsLoading(false));
    }
  };

// The dialog opens: the list afresh, and polling again while any conversion
// still runs.
export const openConversions = (): AppThunk<Promise<void>> => async (dispatch, getState) => {
  await dispatch(fetchConversions());
  const { conversions, pollingActive } = getState().conversion;
  if (!pollingActive && conversions.some(isRunning)) dispatch(setPollingActive(true));
};

// Polling ends once nothing held is queued or processing.
export const checkCompletion = (): AppThunk => (dispatch, getState) => {
  const { pollingActive, conversions } = getState().conversion;
  if (!pollingActive || conversions.some(isRunning)) return;
  dispatch(setPollingActive(false));
  notify('success', 'All conversions completed!', { autoClose: kShortToastMs });
};

// Answers whether the conversion started (the form then closes).
export const submitConversion =
  (form: ConversionForm): AppThunk<Promise<boolean>> =>
  async (dispatch) => {
    dispatch(setConversionsLoading(true));
    try {
      const { status } = await authClient.post<unknown>(kConvertPath, conversionFormData(form));
      if (status !== 200) throw new Error(`unexpected status ${status}`);
      notify('success', 'Conversion started successfully', { autoClose: kShortToastMs });
      dispatch(setPollingActive(true));
      await dispatch(fetchConversions());
      return true;
    } catch (reason) {
      dispatch(setConversionsError('Failed to submit conversion'));
      notify('error', failureMessage(errorData(reason), 'Failed to submit conversion'));
      return false;
    } finally {
      dispatch(setConversionsLoading(false));
    }
  };

export const retryConversion =
  (conversionId: string, bpmFactor: number | null): AppThunk<Promise<void>> =>
  async (dispatch) => {
    dispatch(setConversionsLoading(true));
    try {
      const { status } = await authClient.post<unknown>(kRetryPath, retryRequest(conversionId, bpmFactor));
      if (status !== 200) throw new Error(`unexpected status ${status}`);
      notify('success', 'Conversion retry started successfully', { autoClose: kShortToastMs });
      dispatch(setPollingActive(true));
      await dispatch(fetchConversions());
    } catch (reason) {
      dispatch(setConversionsError('Failed to retry conversion'));
      notify('error', failureMessage(errorData(reason), 'Failed to retry conversion'));
    } finally {
      dispatch(setConversionsLoading(false));
    }
  };

function errorData(reason: unknown): unknown {
  return typeof reason === 'object' && reason !== null && 'data' in reason ? (reason as { data: unknown }).data : null;
}

// A downloaded package shows as downloaded in the catalogue: its first page
// again through the list's pager (the local tracks' view is left alone).
export const refreshLibrary = (): AppThunk<Promise<void>> => async (dispatch, getState) => {
  if (getState().player.isLocalTracksMode) return;
  await dispatch(refreshCatalogue());
};

// The conversion with addresses fresh enough to use: the held record, or,
// when its signed addresses may have run out, the one a new listing gives.
export const freshConversion =
  (conversion: Conversion): AppThunk<Promise<Conversion>> =>
  async (dispatch, getState) => {
    if (!addressMayHaveExpired(getState().conversion.receivedAt[conversion.id], Date.now())) return conversion;
    await dispatch(fetchConversions());
    return getState().conversion.conversions.find((entry) => entry.id === conversion.id) ?? conversion;
  };

// Downloads a finished package into the data folder. Answers the fresh
// record and the saved path, or null when it failed (the user was told).
export const downloadConversion =
  (conversion: Conversion): AppThunk<Promise<{ conversion: Conversion; path: string } | null>> =>
  async (dispatch) => {
    const fresh = await dispatch(freshConversion(conversion));
    if (!fresh.download_url) {
      notify('error', 'Download URL not available', { autoClose: kShortToastMs });
      return null;
    }
    try {
      const path = await call('DownloadZevraFile', fresh.download_url, packageFileName(fresh.id));
      notify('success', `File downloaded to ${path}`, { autoClose: kShortToastMs });
      await dispatch(refreshLibrary());
      return { conversion: fresh, path };
    } catch (reason) {
      console.error('downloading the package failed:', reason);
      notify('error', 'Failed to download file', { autoClose: kLongToastMs });
      return null;
    }
  };

// Sends a package from the data folder back to the server.
export const uploadConversion =
  (conversionId: string): AppThunk<Promise<void>> =>
  async (dispatch) => {
    const id = `upload-${conversionId}`;
    notify('loading', 'Uploading file...', { id });
    const token = localStorage.getItem(kAccessTokenKey);
    if (!token) {
      notify('error', 'Authentication required', { id, autoClose: kShortToastMs });
      return;
    }
    try {
      await call('UploadZevraFile', conversionId, token);
      notify('success', 'File uploaded successfully!', { id, autoClose: kShortToastMs });
      await dispatch(fetchConversions());
    } catch (reason) {
      notify('error', failureText(reason) || 'Failed to upload file', { id, autoClose: kLongToastMs });
    }
  };

// The list controller's entry points: plays the track (or stops it when it is
// the one playing), and takes a start token for work done before that.
export interface ConversionPlayer {
  handlePlayPause(track: Track, list: readonly Track[], start?: StartToken): Promise<void>;
  takeStartToken(): StartToken;
}

// Plays a finished conversion through the list controller, fetching its
// package first when the data folder lacks it. The library as it was when
// the button was pressed is the list playback steps through. The start
// counts from the press, so a row clicked during the package download wins.
export const playConversion =
  (
    conversion: Conversion,
    downloaded: boolean,
    player: ConversionPlayer,
    onDownloaded: (id: string) => void,
  ): AppThunk<Promise<void>> =>
  async (dispatch, getState) => {
    const start = player.takeStartToken();
    const list = getState().player.filteredPlaylist;
    const listed = list.find((entry) => entry.trackId === conversion.id);
    let track = listed ?? trackFromConversion(conversion, downloaded);
    if (!downloaded && conversion.download_url) {
      notify('info', `Downloading "${track.trackName}"...`, { autoClose: kShortToastMs });
      const result = await dispatch(downloadConversion(conversion));
      if (!result) return;
      onDownloaded(conversion.id);
      // The fresh record's addresses replace ones that may have run out.
      track = { ...(listed ?? trackFromConversion(result.conversion, true)), downloaded: true };
      await dispatch(refreshLibrary());
    }
    if (!start.isNewest()) return;
    await player.handlePlayPause(track, list, start);
  };
