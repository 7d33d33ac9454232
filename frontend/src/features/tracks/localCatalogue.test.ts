import { describe, expect, it } from 'vitest';
import type { Track } from '../../bridge/types';
import { type CatalogueFilters, catalogueQuery, kDefaultFilters } from './catalogueQuery';
import { localCataloguePage } from './localCatalogue';

const track = (trackId: string, fields: Partial<Track> = {}): Track => ({
  trackId,
  trackName: trackId,
  trackAuthor: '',
  fileNamesSorted: [['a.ogg']],
  localOnly: true,
  ...fields,
});

// What GetLocalTracks answers: every package in the data folder.
const onThisComputer = [
  track('rain', { trackName: 'Rain on Tin', trackAuthor: 'Ada', trackGenre: 'Ambient' }),
  track('drums', { trackName: 'Night Drive', trackAuthor: 'Rainer', trackGenre: 'drum n bass', isAIGenerated: true }),
  track('lofi', { trackName: 'Desk', trackDescription: 'for a RAINy day', trackGenre: 'Lofi Hip Hop' }),
  track('bare', { trackName: 'Bare' }),
];

const ids = (tracks: Track[]) => tracks.map((entry) => entry.trackId);
const page = (filters: Partial<CatalogueFilters>, offset = 0) =>
  localCataloguePage(onThisComputer, catalogueQuery({ ...kDefaultFilters, ...filters }, offset), new Set());

describe('the tracks on this computer as the list shows them offline', () => {
  it.each<[string, Partial<CatalogueFilters>, (string | null)[]]>([
    ['no filters: all of them, in the data folder order', {}, ['rain', 'drums', 'lofi', 'bare']],
    ['search in title, author and description, any case', { searchString: 'RAIN' }, ['rain', 'drums', 'lofi']],
    ['a search nothing matches', { searchString: 'symphony' }, []],
    ['a genre by its name in any case', { genre: 'Drum n Bass' }, ['drums']],
    ['Human leaves out the AI tracks, and those without a flag count as human', { origin: 'Human' }, ['rain', 'lofi', 'bare']],
    ['AI', { origin: 'AI' }, ['drums']],
    ['search and filters together', { searchString: 'rain', genre: 'Ambient', origin: 'Human' }, ['rain']],
  ])('%s', (_, filters, expected) => {
    expect(ids(page(filters))).toEqual(expected);
  });

  it('pages as the catalogue does, fifty at a time', () => {
    const many = Array.from({ length: 120 }, (_, i) => track(`t${i}`));
    const query = (offset: number) => catalogueQuery(kDefaultFilters, offset);
    expect(ids(localCataloguePage(many, query(0), new Set()))).toHaveLength(50);
    expect(ids(localCataloguePage(many, query(100), new Set()))).toEqual(ids(many.slice(100)));
    expect(localCataloguePage(many, query(150), new Set())).toEqual([]);
  });

  it('marks every track downloaded, and local-only unless the catalogue listed it', () => {
    const shown = localCataloguePage(onThisComputer, catalogueQuery(kDefaultFilters, 0), new Set(['rain']));
    expect(shown.every((entry) => entry.downloaded)).toBe(true);
    expect(shown.find((entry) => entry.trackId === 'rain')?.localOnly).toBe(false);
    expect(shown.find((entry) => entry.trackId === 'bare')?.localOnly).toBe(true);
  });
});
