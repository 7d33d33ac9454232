// The track list's catalogue pager, one per store: the view, All Tracks,
// Refresh Library and the conversions' refresh all reach the same paging
// state through it.
import type { AppDispatch, AppThunk, RootState } from '../../app/store';
import { authClient, kAccessTokenKey } from '../../api/authClient';
import { HttpError } from '../../api/http';
import { call, type Track } from '../../bridge/bridge';
import { setCurrentPage } from '../../ui/pageSlice';
import { probeServer } from '../connection/serverProbe';
import { appendToFilteredPlaylist, setFilteredPlaylist, setIsLoading, setIsLocalTracksMode } from '../player/playerSlice';
import { type CataloguePage, CataloguePager, type FetchOutcome, kUnauthorized } from './cataloguePager';
import type { CatalogueQuery } from './catalogueQuery';
import { localCataloguePage } from './localCatalogue';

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

// The tracks on this computer in place of the catalogue's page.
async function fetchLocalPage(query: CatalogueQuery, getState: () => RootState): Promise<CataloguePage<Track>> {
  const { items, error } = await call('GetLocalTracks');
  if (error) return { items: null, error };
  const { filteredPlaylist, playbackPlaylist } = getState().player;
  const catalogueIds = new Set<string>();
  for (const track of [...filteredPlaylist, ...playbackPlaylist])
    if (track.trackId && !track.localOnly) catalogueIds.add(track.trackId);
  return { items: localCataloguePage(items ?? [], query, catalogueIds), error: null };
}

// The catalogue's page while the server answers; the tracks on this
// computer once a request went unanswered and the probe agrees that the
// server is away.
function fetchPageOrLocal(dispatch: AppDispatch, getState: () => RootState) {
  return async (query: CatalogueQuery): Promise<CataloguePage<Track>> => {
    if (getState().connection.server === 'unreachable') return fetchLocalPage(query, getState);
    try {
      return await fetchCataloguePage(query);
    } catch (error) {
      if (error instanceof HttpError && error.status === 0 && (await dispatch(probeServer())) === 'unreachable')
        return fetchLocalPage(query, getState);
      throw error;
    }
  };
}

// Keyed by the store's getState, the one function every context of a store
// (hooks, thunks, tests) hands in unchanged.
const lists = new WeakMap<object, CataloguePager<Track>>();

export function catalogueListOf(dispatch: AppDispatch, getState: () => RootState): CataloguePager<Track> {
  let pager = lists.get(getState);
  if (!pager) {
    pager = new CataloguePager<Track>({
      fetchPage: fetchPageOrLocal(dispatch, getState),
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
