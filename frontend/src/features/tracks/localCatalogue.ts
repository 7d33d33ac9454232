// The catalogue as far as this computer holds it: the packages in the data
// folder, searched and filtered as the API server would, and paged the same
// way, so the track list shows them through its one pager while the server
// cannot be reached.
import type { Track } from '../../bridge/types';
import type { CatalogueQuery } from './catalogueQuery';

const fold = (text: unknown) => (typeof text === 'string' ? text.toLocaleLowerCase() : '');

// The server's own rule: the genre by its name in any case, the origin by
// the AI flag, and the search text anywhere in the title, author or
// description.
export function matchesQuery(track: Track, query: CatalogueQuery): boolean {
  if (query.genre && fold(track.trackGenre) !== fold(query.genre)) return false;
  if (query.isAI !== undefined && Boolean(track.isAIGenerated) !== query.isAI) return false;
  if (query.searchString) {
    const needle = fold(query.searchString);
    return [track.trackName, track.trackAuthor, track.trackDescription].some((field) => fold(field).includes(needle));
  }
  return true;
}

// One page of the tracks on this computer that match the query. A track the
// page has seen in the catalogue keeps its place there: it is downloaded,
// not a track of this computer alone.
export function localCataloguePage(
  tracks: readonly Track[],
  query: CatalogueQuery,
  catalogueIds: ReadonlySet<string>,
): Track[] {
  return tracks
    .filter((track) => matchesQuery(track, query))
    .slice(query.offset, query.offset + query.limit)
    .map((track) => ({
      ...track,
      downloaded: true,
      localOnly: track.trackId !== null && catalogueIds.has(track.trackId) ? false : (track.localOnly ?? true),
    }));
}
