import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import type { Track } from '../../bridge/bridge';
import { coverAddress } from '../player/playbackControllers';
import { useTrackPlayback } from '../player/usePlaybackControllers';
import { ScrollArea } from '../../ui/ScrollArea';
import { setShowAddToPlaylistModal } from '../../ui/uiSlice';
import { FilterDropdown } from './FilterDropdown';
import { LoadingDots, LoadingLogo, LoadingOverlay } from '../../ui/LoadingLogo';
import { TipLayer } from '../../ui/TipLayer';
import { ClippedText } from '../../ui/ClippedText';
import { TrackRow } from './TrackRow';
import { rowFills } from './rowContrast';
import { kGenres, kLoadMoreDistancePx, kOrigins } from './catalogueQuery';
import { useCatalogue } from './useCatalogue';
import { type ListView, listView } from './listView';
import { selectServerUnreachable } from '../connection/connectionSlice';
import { kOfflineNotice, kPlaylistsNeedConnection } from '../connection/offlineTexts';
import './TrackList.css';

export const kLocalTracksHeading = 'On this computer';

// Row height plus the gap below it; rows are not measured, which keeps
// scrolling a long list as cheap as a short one.
export const kRowStridePx = 74;
const rowStride = () => kRowStridePx;

function PlaylistIcon() {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
      <path
        d="M4 6h11M4 11h11M4 16h7M17 14.5V5l4-1v2.5"
        stroke="currentColor"
        strokeWidth="2"
        fill="none"
        strokeLinecap="round"
      />
      <circle cx="15" cy="17" r="2.5" fill="currentColor" />
    </svg>
  );
}

const kNoTracks: Track[] = [];

function emptyText(kind: ListView['kind']): string {
  if (kind === 'playlistUnavailable') return kPlaylistsNeedConnection;
  return kind === 'playlist' ? 'This playlist is empty' : 'No tracks found...';
}

// The centre of the main screen: the catalogue with search and filters, the
// local tracks, or a selected playlist's tracks.
export function TrackList() {
  const dispatch = useAppDispatch();
  const { filters, setFilters, paging, onScroll } = useCatalogue();
  const isLoading = useAppSelector((state) => state.player.isLoading);
  const filteredPlaylist = useAppSelector((state) => state.player.filteredPlaylist);
  const playbackPlaylist = useAppSelector((state) => state.player.playbackPlaylist);
  const isPlaying = useAppSelector((state) => state.player.isPlaying);
  const playingTrackId = useAppSelector((state) => state.player.playingTrackId);
  const currentTrackId = useAppSelector((state) => state.player.currentTrack.trackId);
  const isLocalTracksMode = useAppSelector((state) => state.player.isLocalTracksMode);
  const selectedPlaylist = useAppSelector((state) => state.playlist.selectedPlaylist);
  const imageServerURL = useAppSelector((state) => state.config.imageServerURL);
  const accentRGB = useAppSelector((state) => state.player.selectedColorRGB);
  const serverUnreachable = useAppSelector(selectServerUnreachable);
  const { handlePlayPause } = useTrackPlayback();
  const rowFill = useMemo(() => rowFills(accentRGB), [accentRGB]);

  const view = useMemo(
    () => listView({ selectedPlaylist, playbackPlaylist, filteredPlaylist, serverUnreachable }),
    [selectedPlaylist, playbackPlaylist, filteredPlaylist, serverUnreachable],
  );
  const tracks = view.kind === 'playlistUnavailable' ? kNoTracks : view.tracks;
  const showsLoadingMore = paging.isFetchingMore && selectedPlaylist === null && !isLocalTracksMode;

  // Rows added while the list is on screen slide in; a replaced list starts
  // over, and rows merely scrolled into view never animate.
  const seen = useRef(new Set<string | null>());
  const seenFirst = useRef<string | null | undefined>(undefined);
  const replaced = tracks[0]?.trackId !== seenFirst.current;
  useEffect(() => {
    if (tracks[0]?.trackId !== seenFirst.current) seen.current = new Set();
    seenFirst.current = tracks[0]?.trackId;
    for (const track of tracks) seen.current.add(track.trackId);
  }, [tracks]);

  const scroller = useRef<HTMLDivElement>(null);
  // Stable while the list is: the virtualiser lays out every row again
  // (thousands, on each scroll frame) whenever this function changes.
  const rowKey = useCallback(
    (index: number) => (index < tracks.length ? (tracks[index].trackId ?? `row-${index}`) : 'loading-more'),
    [tracks],
  );
  const virtualizer = useVirtualizer({
    count: tracks.length + (showsLoadingMore ? 1 : 0),
    getScrollElement: () => scroller.current,
    estimateSize: rowStride,
    overscan: 6,
    paddingEnd: kLoadMoreDistancePx,
    getItemKey: rowKey,
  });

  const play = useCallback((track: Track) => void handlePlayPause(track, tracks), [handlePlayPause, tracks]);
  const add = useCallback(
    (track: Track) => dispatch(setShowAddToPlaylistModal({ isOpen: true, track })),
    [dispatch],
  );

  return (
    <section
      className="track-list"
      aria-label="Tracks"
      style={{
        ['--accent-rgb' as string]: accentRGB.join(', '),
        ['--row-fill' as string]: rowFill.fill,
        ['--row-fill-hover' as string]: rowFill.hover,
      }}
    >
      {serverUnreachable && (
        <p className="track-list__offline" role="status">
          {kOfflineNotice}
        </p>
      )}
      {isLocalTracksMode && view.kind === 'library' && <h2 className="track-list__source">{kLocalTracksHeading}</h2>}
      <header className="track-list__header">
        {view.kind !== 'library' ? (
          <h2 className="track-list__playlist-name">
            <PlaylistIcon />
            <ClippedText text={view.name} />
          </h2>
        ) : (
          <div className="track-list__filters">
            <input
              className="track-list__search"
              type="text"
              placeholder="Search for tracks..."
              aria-label="Search for tracks..."
              value={filters.searchString}
              onChange={(event) => setFilters({ ...filters, searchString: event.target.value })}
            />
            <FilterDropdown
              label="Genre"
              options={kGenres}
              value={filters.genre}
              onChange={(genre) => setFilters({ ...filters, genre })}
            />
            <FilterDropdown
              label="Origin"
              options={kOrigins}
              value={filters.origin}
              onChange={(origin) => setFilters({ ...filters, origin })}
            />
          </div>
        )}
      </header>
      <div className="track-list__body">
        {isLoading && <LoadingOverlay />}
        <ScrollArea
          ref={scroller}
          className="track-list__scroller"
          // Focusable, so the list scrolls with the keyboard too.
          tabIndex={0}
          aria-label="Track list"
          onScroll={(event) => {
            const { scrollTop, clientHeight, scrollHeight } = event.currentTarget;
            onScroll({ scrollTop, clientHeight, scrollHeight });
          }}
        >
          {!isLoading && tracks.length === 0 && <p className="track-list__empty">{emptyText(view.kind)}</p>}
          {!isLoading && (
            <div
              className="track-list__rows"
              data-track-count={tracks.length}
              style={{ height: virtualizer.getTotalSize() }}
            >
              {virtualizer.getVirtualItems().map((item) => {
                const style = { transform: `translateY(${item.start}px)` };
                if (item.index >= tracks.length) {
                  return (
                    <div key={item.key} className="track-list__slot" style={style}>
                      <div className="track-list__more" role="status">
                        <LoadingLogo size={22} />
                        <span>Loading more tracks</span>
                        <LoadingDots />
                      </div>
                    </div>
                  );
                }
                const track = tracks[item.index];
                return (
                  <div key={item.key} className="track-list__slot" style={style}>
                    <TrackRow
                      track={track}
                      coverSrc={coverAddress(track, imageServerURL)}
                      isCurrent={track.trackId === currentTrackId}
                      isPlaying={isPlaying && track.trackId === playingTrackId}
                      slidesIn={replaced || !seen.current.has(track.trackId)}
                      onPlayPause={play}
                      onAdd={add}
                      addRefusal={serverUnreachable ? kPlaylistsNeedConnection : undefined}
                    />
                  </div>
                );
              })}
            </div>
          )}
        </ScrollArea>
        <TipLayer container={scroller} />
      </div>
    </section>
  );
}
