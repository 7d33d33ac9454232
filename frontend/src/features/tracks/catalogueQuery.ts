// What the track list asks the catalogue for: the filter choices, the body of
// one page request, and when scrolling should ask for the next page.

export const kCataloguePageSize = 50;
// Typing and filter changes are gathered for this long before a request.
export const kCatalogueDebounceMs = 1000;
// A next page is asked for once the visible bottom is this close to the end.
export const kLoadMoreDistancePx = 200;

export const kGenres = [
  'Any Genre',
  'Pop',
  'Drum n Bass',
  'Ambient',
  'Lofi Hip Hop',
  'Hip Hop',
  'Electronica',
  'Orchestra',
  'House',
  'Techno & Trance',
  'Tropical House',
  'Tokyo Night Pop',
  'Drill',
  'Jersey Club',
  'Funk',
  'Rock',
  'World',
  'Soundtrack',
] as const;
export type Genre = (typeof kGenres)[number];

export const kOrigins = ['Human & AI', 'Human', 'AI'] as const;
export type Origin = (typeof kOrigins)[number];

export interface CatalogueFilters {
  searchString: string;
  genre: Genre;
  origin: Origin;
}

export const kDefaultFilters: CatalogueFilters = {
  searchString: '',
  genre: 'Any Genre',
  origin: 'Human & AI',
};

export interface CatalogueQuery {
  offset: number;
  limit: number;
  searchString?: string;
  genre?: string;
  isAI?: boolean;
}

// The "any" choices send nothing, so the server does not filter by them.
export function catalogueQuery(filters: CatalogueFilters, offset: number): CatalogueQuery {
  const query: CatalogueQuery = { offset, limit: kCataloguePageSize };
  if (filters.searchString !== '') query.searchString = filters.searchString;
  if (filters.genre !== 'Any Genre') query.genre = filters.genre.toLowerCase();
  if (filters.origin !== 'Human & AI') query.isAI = filters.origin === 'AI';
  return query;
}

export interface ScrollPosition {
  scrollTop: number;
  clientHeight: number;
  scrollHeight: number;
}

export function nearEnd({ scrollTop, clientHeight, scrollHeight }: ScrollPosition): boolean {
  return scrollHeight - (scrollTop + clientHeight) <= kLoadMoreDistancePx;
}
