import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import * as Menu from '@radix-ui/react-dropdown-menu';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import type { Playlist } from '../../bridge/types';
import { setPlaybackPlaylist } from '../player/playerSlice';
import { useTrackPlayback } from '../player/usePlaybackControllers';
import { setShowCreatePlaylistModal } from '../../ui/uiSlice';
import { Modal } from '../../ui/Modal';
import { ScrollArea } from '../../ui/ScrollArea';
import { LoadingOverlay } from '../../ui/LoadingLogo';
import { trackCountText } from '../../ui/counts';
import { ClippedText } from '../../ui/ClippedText';
import {
  deletePlaylist,
  loadPlaylists,
  playingPlaylistId,
  playPlaylist,
  renamePlaylist,
  selectPlaylist,
  showAllTracks,
  showLocalTracks,
} from './playlistThunks';
import './PlaylistsPanel.css';
import { useInFlight } from '../../ui/useInFlight';
import { selectServerUnreachable } from '../connection/connectionSlice';
import { kPlaylistsNeedConnection } from '../connection/offlineTexts';

export const kLocalTracksCaption = 'On this computer';

// How long an entry shows that it was pressed.
export const kPressEffectMs = 300;

function usePressEffect(): [boolean, () => void] {
  const [pressed, setPressed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const press = () => {
    setPressed(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setPressed(false), kPressEffectMs);
  };
  return [pressed, press];
}

function EntryMenu({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <Menu.Root modal={false}>
      <Menu.Trigger className="playlist-entry__menu-button" aria-label={label} title={label}>
        ⋯
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="playlist-menu" align="end" sideOffset={4}>
          {children}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

function AllTracksPlaylistItem() {
  const dispatch = useAppDispatch();
  const selected = useAppSelector(
    (state) => state.playlist.selectedPlaylist === null && !state.player.isLocalTracksMode,
  );
  const [pressed, press] = usePressEffect();
  return (
    <li className={`playlist-entry ${selected ? 'is-library' : ''} ${pressed ? 'is-pressed' : ''}`}>
      <button
        type="button"
        className="playlist-entry__main"
        aria-current={selected ? 'true' : undefined}
        onClick={() => {
          press();
          void dispatch(showAllTracks());
        }}
      >
        <span className="playlist-entry__name">All Tracks</span>
        <span className="playlist-entry__sub">Library</span>
      </button>
      <EntryMenu label="Library options">
        <Menu.Item className="playlist-menu__item" onSelect={() => void dispatch(showAllTracks())}>
          Refresh Library
        </Menu.Item>
        <Menu.Item className="playlist-menu__item" onSelect={() => void dispatch(showLocalTracks())}>
          Local Tracks
        </Menu.Item>
      </EntryMenu>
    </li>
  );
}

// The tracks on this computer, as an entry of its own so that the mode shows
// where the lists are chosen.
function LocalTracksItem() {
  const dispatch = useAppDispatch();
  const selected = useAppSelector(
    (state) => state.player.isLocalTracksMode && state.playlist.selectedPlaylist === null,
  );
  const [pressed, press] = usePressEffect();
  return (
    <li className={`playlist-entry ${selected ? 'is-selected' : ''} ${pressed ? 'is-pressed' : ''}`}>
      <button
        type="button"
        className="playlist-entry__main"
        aria-current={selected ? 'true' : undefined}
        onClick={() => {
          press();
          void dispatch(showLocalTracks());
        }}
      >
        <span className="playlist-entry__name">Local Tracks</span>
        <span className="playlist-entry__sub">{kLocalTracksCaption}</span>
      </button>
    </li>
  );
}

function RenameEditor({ playlist, onDone }: { playlist: Playlist; onDone: () => void }) {
  const dispatch = useAppDispatch();
  const [name, setName] = useState(playlist.name);
  const save = async () => {
    const trimmed = name.trim();
    if (!trimmed) return;
    if (await dispatch(renamePlaylist(playlist, trimmed))) onDone();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter') void save();
    if (event.key === 'Escape') onDone();
  };
  return (
    <li className="playlist-entry is-editing">
      <div className="playlist-editor">
        <input
          className="playlist-editor__input"
          aria-label="Playlist name"
          value={name}
          autoFocus
          onChange={(event) => setName(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className="playlist-editor__buttons">
          <button type="button" onClick={() => void save()}>
            Save
          </button>
          <button type="button" onClick={onDone}>
            Cancel
          </button>
        </div>
      </div>
    </li>
  );
}

interface PlaylistEntryProps {
  playlist: Playlist;
  selected: boolean;
  playing: boolean;
  onRename: () => void;
  onDelete: () => void;
  onPlay: () => void;
}

function PlaylistEntry({ playlist, selected, playing, onRename, onDelete, onPlay }: PlaylistEntryProps) {
  const dispatch = useAppDispatch();
  const [pressed, press] = usePressEffect();
  const count = playlist.playlistTracks?.length ?? 0;
  return (
    <li className={`playlist-entry ${selected ? 'is-selected' : ''} ${pressed ? 'is-pressed' : ''}`}>
      <button
        type="button"
        className="playlist-entry__main"
        aria-current={selected ? 'true' : undefined}
        onClick={() => {
          press();
          void dispatch(selectPlaylist(playlist));
        }}
      >
        <span className="playlist-entry__name">
          {playing && (
            <span className="playlist-entry__playing" role="img" aria-label="Playing" title="Playing">
              <i />
              <i />
              <i />
            </span>
          )}
          <ClippedText className="playlist-entry__title" text={playlist.name} />
        </span>
        <span className="playlist-entry__sub">
          <span className={count === 0 ? 'playlist-entry__empty' : undefined}>{trackCountText(count)}</span>
        </span>
      </button>
      <EntryMenu label={`Playlist options for ${playlist.name}`}>
        <Menu.Item className="playlist-menu__item" onSelect={onPlay}>
          Play Playlist
        </Menu.Item>
        <Menu.Item className="playlist-menu__item" onSelect={onRename}>
          Rename Playlist
        </Menu.Item>
        <Menu.Item className="playlist-menu__item is-danger" onSelect={onDelete}>
          Delete Playlist
        </Menu.Item>
      </EntryMenu>
    </li>
  );
}

function ConfirmDelete({ playlist, onClose }: { playlist: Playlist | null; onClose: () => void }) {
  const dispatch = useAppDispatch();
  const deleting = useInFlight();
  const remove = () =>
    deleting.run(async () => {
      if (playlist && (await dispatch(deletePlaylist(playlist.id)))) onClose();
    });
  return (
    <Modal open={playlist !== null} onClose={onClose} closeOnBackdrop={false} title="Delete Playlist" className="small-dialog">
      <p>Are you sure you want to delete this playlist? This action cannot be undone.</p>
      <div className="small-dialog__buttons">
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="is-danger" disabled={deleting.busy} onClick={() => void remove()}>
          Delete
        </button>
      </div>
    </Modal>
  );
}

// The MY PLAYLISTS panel's entries.
export function PlaylistsPanel() {
  const dispatch = useAppDispatch();
  const { userPlaylists, selectedPlaylist, isLoading, error } = useAppSelector((state) => state.playlist);
  const playingId = useAppSelector(playingPlaylistId);
  // Offline the panel keeps the playlists it last had; a failure to reach
  // the server is the list's notice to tell, not a playlist error.
  const offline = useAppSelector(selectServerUnreachable);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Playlist | null>(null);

  useEffect(() => {
    void dispatch(loadPlaylists());
  }, [dispatch]);

  const { downloadAndPlayTrack } = useTrackPlayback();
  // A playlist starts like a click on its first row: auto-play then
  // continues through it, downloading each track when its turn comes.
  const play = (playlist: Playlist) =>
    void dispatch(
      playPlaylist(playlist, async (track, list) => {
        dispatch(setPlaybackPlaylist(list));
        await downloadAndPlayTrack(track, list, 0, undefined, { kind: 'playlist', playlistId: playlist.id });
      }),
    );

  return (
    <div className="playlists-panel" data-slot="playlists">
      {isLoading && <LoadingOverlay />}
      <ScrollArea className="playlists-panel__scroll">
        <ul className="playlist-entries">
          <AllTracksPlaylistItem />
          <LocalTracksItem />
          {userPlaylists.length === 0 ? (
            <li className="playlist-entries__none">{offline ? kPlaylistsNeedConnection : 'No playlists found'}</li>
          ) : (
            userPlaylists.map((playlist) =>
              renaming === playlist.id ? (
                <RenameEditor key={playlist.id} playlist={playlist} onDone={() => setRenaming(null)} />
              ) : (
                <PlaylistEntry
                  key={playlist.id}
                  playlist={playlist}
                  selected={selectedPlaylist?.id === playlist.id}
                  playing={playingId === playlist.id}
                  onRename={() => setRenaming(playlist.id)}
                  onDelete={() => setDeleting(playlist)}
                  onPlay={() => play(playlist)}
                />
              ),
            )
          )}
        </ul>
        {error && !offline && <p className="playlists-panel__error">{error}</p>}
        <button type="button" className="playlist-new" onClick={() => dispatch(setShowCreatePlaylistModal(true))}>
          <span aria-hidden="true" className="playlist-new__plus">
            +
          </span>
          New Playlist
        </button>
      </ScrollArea>
      <ConfirmDelete playlist={deleting} onClose={() => setDeleting(null)} />
    </div>
  );
}
