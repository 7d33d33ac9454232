// The track list's catalogue pager, one per store: the view, All Tracks,
// Refresh Library and the conversions' refresh all reach the same paging
// state through it.
import type { AppDispatch, AppThunk, RootState } from '../../app/store';
import { authClient, kAccessTokenKey } from '../../api/authClient';
import { HttpError } from '../../api/http';
import { call, type Track } from '../../bridge/bridge';
import { setCurrentPage } from '../../ui/pageSlice';
import { appendToFilteredPlaylist, setFilteredPlaylist, setIsLoading, setIsLocalTracksMode } from '../player/playerSlice';
import { type CataloguePage, CataloguePager, type FetchOutcome, kUnauthorized } from './cataloguePager';

export const kPackageExtension = '.zevra';

// The catalogue's answer holds its tracks in "playlist".
interface CatalogueResponse {
  playlist?: Track[] | null;
}

export async function fetchCataloguePage(query: object): Promise<CataloguePage<Track>> {
  try {
    const response = await authClient.post<CatalogueResponse>('/api/tracks', query);
    return { items: response.data?.playlist ?? [], error: null };
  } catch (error) {
    // The client has signed the user out already; the list only stops.
    if (error instanceof HttpError && error.status === 401) return { items: null, error: kUnauthorized };
    throw error;
  }
}

// Keyed by the store's getState, the one function every context of a store
// (hooks, thunks, tests) hands in unchanged.
const lists = new WeakMap<object, CataloguePager<Track>>();

export function catalogueListOf(dispatch: AppDispatch, getState: () => RootState): CataloguePager<Track> {
  let pager = lists.get(getState);
  if (!pager) {
    pager = new CataloguePager<Track>({
      fetchPage: fetchCataloguePage,
      isDownloaded: (trackId) => call('CheckFileExistsInDataDir', `${trackId}${kPackageExtension}`),
      setIsLoading: (value) => dispatch(setIsLoading(value)),
      // A catalogue page on screen ends the local tracks' view.
      replaceTracks: (tracks) => {
        dispatch(setFilteredPlaylist(tracks));
        if (getState().player.isLocalTracksMode) dispatch(setIsLocalTracksMode(false));
      },
      appendTracks: (tracks) => dispatch(appendToFilteredPlaylist(tracks)),
      signOut: () => {
        localStorage.removeItem(kAccessTokenKey);
        dispatch(setCurrentPage('login'));
      },
      log: (message, reason) => console.error(message, reason),
    });
    lists.set(getState, pager);
  }
  return pager;
}

// The catalogue's first page again, with the filters the header shows.
export const refreshCatalogue =
  (): AppThunk<Promise<FetchOutcome>> =>
  (dispatch, getState) =>
    catalogueListOf(dispatch, getState).refresh();

// Another list takes the screen: answers on their way are stale.
export const cancelCatalogue = (): AppThunk => (dispatch, getState) => catalogueListOf(dispatch, getState).cancelPending();
