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
  sameFilters,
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

export interface PagingState {
  offset: number;
  hasMore: boolean;
  isFetchingMore: boolean;
  isFetchingFresh: boolean;
}

export class CataloguePager<T extends PagedTrack> {
  private offset = 0;
  private hasMore = true;
  private isFetchingMore = false;
  private isFetchingFresh = false;
  private requestedOffsets = new Set<number>();
  private lastFilters: CatalogueFilters | null = null;
  private debounce: ReturnType<typeof setTimeout> | undefined;
  // Answers of a fetch started before the latest fresh one are stale.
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
    this.deps.setIsLoading(true);
    this.debounce = setTimeout(() => {
      this.debounce = undefined;
      void this.fetch('fresh', filters);
    }, kCatalogueDebounceMs);
  }

  // The next page, at once. Skipped when nothing more is expected, a fetch
  // runs, or this offset was asked for already.
  loadMore(filters: CatalogueFilters): void {
    if (!this.hasMore || this.isFetchingMore || this.isFetchingFresh || this.debounce !== undefined) return;
    void this.fetch('more', filters);
  }

  // Drops a pending fresh fetch and makes answers in flight stale.
  cancelPending(): void {
    if (this.debounce !== undefined) clearTimeout(this.debounce);
    this.debounce = undefined;
  }

  // Drops what is pending and in flight, as when the list goes away.
  dispose(): void {
    this.cancelPending();
    ++this.generation;
    this.isFetchingMore = false;
    this.isFetchingFresh = false;
    this.changed();
  }

  async fetch(kind: FetchKind, filters: CatalogueFilters): Promise<void> {
    // A fresh fetch always starts over: with the same filters as before it
    // must not inherit the offsets requested for the old list.
    if (kind === 'fresh' || this.lastFilters === null || !sameFilters(filters, this.lastFilters)) {
      this.lastFilters = { ...filters };
      this.offset = 0;
      this.hasMore = true;
      this.requestedOffsets.clear();
      kind = 'fresh';
    }
    const offset = this.offset;
    if (kind === 'more') {
      if (this.requestedOffsets.has(offset)) return;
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
      if (generation !== this.generation) return;
      if (page.error === kUnauthorized) {
        this.deps.signOut();
        this.finish(kind);
        return;
      }
      if (page.error) this.deps.log?.('catalogue request failed', page.error);
      const tracks = await this.completeDownloadedState(page.items ?? []);
      if (generation !== this.generation) return;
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
    } catch (reason) {
      if (generation !== this.generation) return;
      this.deps.log?.('catalogue request failed', reason);
      // Paging stops until the filters change; a failed first page leaves an
      // empty list rather than the previous search's tracks.
      this.hasMore = false;
      if (kind === 'fresh') this.deps.replaceTracks([]);
      this.finish(kind);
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
