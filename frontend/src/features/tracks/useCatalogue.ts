import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { authClient, kAccessTokenKey } from '../../api/authClient';
import { HttpError } from '../../api/http';
import { call } from '../../bridge/bridge';
import type { Track } from '../../bridge/bridge';
import { appendToFilteredPlaylist, setFilteredPlaylist, setIsLoading } from '../player/playerSlice';
import { setCurrentPage } from '../../ui/pageSlice';
import { type CatalogueFilters, type ScrollPosition, kDefaultFilters, nearEnd } from './catalogueQuery';
import { type CataloguePage, CataloguePager, kUnauthorized } from './cataloguePager';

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

// The remote catalogue behind the track list: filters, paging and the
// scroll position that asks for more.
export function useCatalogue() {
  const dispatch = useAppDispatch();
  const isLocalTracksMode = useAppSelector((state) => state.player.isLocalTracksMode);
  const playlistSelected = useAppSelector((state) => state.playlist.selectedPlaylist !== null);
  const [filters, setFilters] = useState<CatalogueFilters>(kDefaultFilters);

  const [pager] = useState(
    () =>
      new CataloguePager<Track>({
        fetchPage: fetchCataloguePage,
        isDownloaded: (trackId) => call('CheckFileExistsInDataDir', `${trackId}${kPackageExtension}`),
        setIsLoading: (value) => dispatch(setIsLoading(value)),
        replaceTracks: (tracks) => dispatch(setFilteredPlaylist(tracks)),
        appendTracks: (tracks) => dispatch(appendToFilteredPlaylist(tracks)),
        signOut: () => {
          localStorage.removeItem(kAccessTokenKey);
          dispatch(setCurrentPage('login'));
        },
        log: (message, reason) => console.error(message, reason),
      }),
  );
  const paging = useSyncExternalStore(
    (listener) => pager.subscribe(listener),
    () => pager.state(),
  );

  useEffect(() => {
    if (isLocalTracksMode) return;
    pager.filtersChanged(filters);
    return () => pager.cancelPending();
  }, [pager, filters, isLocalTracksMode]);

  useEffect(() => () => pager.dispose(), [pager]);

  const latest = useRef({ filters, isLocalTracksMode, playlistSelected });
  latest.current = { filters, isLocalTracksMode, playlistSelected };

  const onScroll = useCallback(
    (position: ScrollPosition) => {
      const now = latest.current;
      if (now.isLocalTracksMode || now.playlistSelected) return;
      if (nearEnd(position)) pager.loadMore(now.filters);
    },
    [pager],
  );

  return { filters, setFilters, paging, onScroll };
}
