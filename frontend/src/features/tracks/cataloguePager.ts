// Pages through the remote catalogue for the track list: a fresh fetch after
// the filters settle, load-more fetches as the list nears its end, each
// page's downloaded state completed before it is shown. Holds only the paging
// state; the tracks themselves go to the store through `deps`.

import {
  type CatalogueFilters,
  type CatalogueQuery,
  catalogueQuery,
  kCatalogueDebounceMs,
  kCataloguePageSize,
  kDefaultFilters,
} from './catalogueQuery';

export interface PagedTrack {
  trackId: string | null;
  downloaded?: boolean;
  downloadProgress?: number;
  isDownloading?: boolean;
}

export interface CataloguePage<T> {
  items: T[] | null;
  error: string | null;
}

export const kUnauthorized = 'Unauthorized';

export interface CataloguePagerDeps<T extends PagedTrack> {
  fetchPage(query: CatalogueQuery): Promise<CataloguePage<T>>;
  isDownloaded(trackId: string): Promise<boolean>;
  setIsLoading(isLoading: boolean): void;
  replaceTracks(tracks: T[]): void;
  appendTracks(tracks: T[]): void;
  // The token was refused: forget it and show the sign-in page.
  signOut(): void;
  log?(message: string, reason?: unknown): void;
}

export type FetchKind = 'fresh' | 'more';

// How a fetch ended: its tracks are shown, it failed (and the list shows
// why), or a later fetch or a cancel made its answer stale.
export type FetchOutcome = 'shown' | 'failed' | 'stale';

export interface PagingState {
  // The filters the list shows and is (or is about to be) fetched with.
  filters: CatalogueFilters;
  offset: number;
  hasMore: boolean;
  isFetchingMore: boolean;
  isFetchingFresh: boolean;
}

// The one owner of the list's paging state: the filters, the offset, whether
// more is expected and which offsets were asked for. The search field, the
// scroll position, All Tracks, Refresh Library and the conversions' refresh
// all go through it.
export class CataloguePager<T extends PagedTrack> {
  private filters: CatalogueFilters = kDefaultFilters;
  private offset = 0;
  private hasMore = true;
  private isFetchingMore = false;
  private isFetchingFresh = false;
  private requestedOffsets = new Set<number>();
  private debounce: ReturnType<typeof setTimeout> | undefined;
  // Answers of a fetch started before the latest fresh one or cancel are
  // stale.
  private generation = 0;
  private listeners = new Set<() => void>();
  private snapshot: PagingState = this.makeSnapshot();

  constructor(private deps: CataloguePagerDeps<T>) {}

  // The same object until the state changes, so views can subscribe to it.
  state(): PagingState {
    return this.snapshot;
  }

  // Called with every change of the paging state, for views that show it.
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  // The filters changed (or the list was first shown): show the loading
  // overlay now and fetch once they have been still for a second.
  filtersChanged(filters: CatalogueFilters): void {
    this.cancelPending();
    this.filters = { ...filters };
    this.deps.setIsLoading(true);
    this.changed();
    this.debounce = setTimeout(() => {
      this.debounce = undefined;
      void this.fetch('fresh');
    }, kCatalogueDebounceMs);
  }

  // Filters chosen while another list is shown (the local tracks): kept
  // and shown, applied by the next refresh.
  keepFilters(filters: CatalogueFilters): void {
    this.filters = { ...filters };
    this.changed();
  }

  // The first page again with the filters shown, at once.
  refresh(): Promise<FetchOutcome> {
    this.cancelPending();
    return this.fetch('fresh');
  }

  // The next page, at once. Skipped when nothing more is expected, a fetch
  // runs, or this offset was asked for already.
  loadMore(): void {
    if (!this.hasMore || this.isFetchingMore || this.isFetchingFresh || this.debounce !== undefined) return;
    void this.fetch('more');
  }

  // Drops a pending fresh fetch and makes answers in flight stale, as when
  // another list (local tracks) takes the screen.
  cancelPending(): void {
    const wasBusy = this.debounce !== undefined || this.isFetchingFresh || this.isFetchingMore;
    if (this.debounce !== undefined) clearTimeout(this.debounce);
    this.debounce = undefined;
    ++this.generation;
    this.isFetchingMore = false;
    this.isFetchingFresh = false;
    if (wasBusy) {
      this.deps.setIsLoading(false);
      this.changed();
    }
  }

  // Drops what is pending and in flight and forgets the filters, as when the
  // list goes away with the account that saw it.
  dispose(): void {
    this.cancelPending();
    this.filters = kDefaultFilters;
    this.offset = 0;
    this.hasMore = true;
    this.requestedOffsets.clear();
    this.changed();
  }

  async fetch(kind: FetchKind): Promise<FetchOutcome> {
    const filters = this.filters;
    // A fresh fetch always starts over: with the same filters as before it
    // must not inherit the offsets requested for the old list.
    if (kind === 'fresh') {
      this.offset = 0;
      this.hasMore = true;
      this.requestedOffsets.clear();
    }
    const offset = this.offset;
    if (kind === 'more') {
      if (this.requestedOffsets.has(offset)) return 'stale';
      this.requestedOffsets.add(offset);
      this.isFetchingMore = true;
    } else {
      this.isFetchingFresh = true;
      this.isFetchingMore = false;
      this.deps.setIsLoading(true);
    }
    const generation = kind === 'fresh' ? ++this.generation : this.generation;
    this.changed();

    try {
      const page = await this.deps.fetchPage(catalogueQuery(filters, offset));
      if (generation !== this.generation) return 'stale';
      if (page.error === kUnauthorized) {
        this.deps.signOut();
        this.finish(kind);
        return 'failed';
      }
      if (page.error) this.deps.log?.('catalogue request failed', page.error);
      const tracks = await this.completeDownloadedState(page.items ?? []);
      if (generation !== this.generation) return 'stale';
      if (kind === 'more') {
        if (tracks.length === 0) {
          this.hasMore = false;
        } else {
          this.deps.appendTracks(tracks);
          this.offset += tracks.length;
        }
      } else {
        this.deps.replaceTracks(tracks);
        this.offset = tracks.length;
        this.hasMore = tracks.length >= kCataloguePageSize;
      }
      this.finish(kind);
      return page.error ? 'failed' : 'shown';
    } catch (reason) {
      if (generation !== this.generation) return 'stale';
      this.deps.log?.('catalogue request failed', reason);
      // Paging stops until the filters change; a failed first page leaves an
      // empty list rather than the previous search's tracks.
      this.hasMore = false;
      if (kind === 'fresh') this.deps.replaceTracks([]);
      this.finish(kind);
      return 'failed';
    }
  }

  private finish(kind: FetchKind): void {
    if (kind === 'more') this.isFetchingMore = false;
    else this.isFetchingFresh = false;
    this.deps.setIsLoading(false);
    this.changed();
  }

  // One back-end question per track, all at once.
  private completeDownloadedState(items: T[]): Promise<T[]> {
    return Promise.all(
      items.map(async (track) => {
        let downloaded = false;
        try {
          if (track.trackId) downloaded = await this.deps.isDownloaded(track.trackId);
        } catch (reason) {
          this.deps.log?.(`could not tell whether ${track.trackId} is downloaded`, reason);
        }
        return { ...track, downloaded, downloadProgress: downloaded ? 100 : 0, isDownloading: false };
      }),
    );
  }

  private makeSnapshot(): PagingState {
    return {
      filters: this.filters,
      offset: this.offset,
      hasMore: this.hasMore,
      isFetchingMore: this.isFetchingMore,
      isFetchingFresh: this.isFetchingFresh,
    };
  }

  private changed(): void {
    this.snapshot = this.makeSnapshot();
    for (const listener of [...this.listeners]) listener();
  }
}
