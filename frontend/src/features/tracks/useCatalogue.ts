import { useCallback, useEffect, useSyncExternalStore } from 'react';
import { useStore } from 'react-redux';
import type { AppStore } from '../../app/store';
import { type CatalogueFilters, type ScrollPosition, nearEnd } from './catalogueQuery';
import { catalogueListOf } from './catalogueList';

// The remote catalogue behind the track list: filters, paging and the
// scroll position that asks for more. The paging state lives in the store's
// one pager (catalogueList.ts); this hook shows it and forwards the view's
// events.
export function useCatalogue() {
  const store = useStore() as AppStore;
  const pager = catalogueListOf(store.dispatch, store.getState);
  const paging = useSyncExternalStore(
    (listener) => pager.subscribe(listener),
    () => pager.state(),
  );

  // The list's first showing fetches; leaving the main screen (sign-out)
  // drops what is in flight and the account's filters.
  useEffect(() => {
    if (!store.getState().player.isLocalTracksMode) pager.filtersChanged(pager.state().filters);
    return () => pager.dispose();
  }, [pager, store]);

  const setFilters = useCallback(
    (filters: CatalogueFilters) => {
      if (store.getState().player.isLocalTracksMode) pager.keepFilters(filters);
      else pager.filtersChanged(filters);
    },
    [pager, store],
  );

  const onScroll = useCallback(
    (position: ScrollPosition) => {
      const { player, playlist } = store.getState();
      if (player.isLocalTracksMode || playlist.selectedPlaylist !== null) return;
      if (nearEnd(position)) pager.loadMore();
    },
    [pager, store],
  );

  return { filters: paging.filters, setFilters, paging, onScroll };
}
