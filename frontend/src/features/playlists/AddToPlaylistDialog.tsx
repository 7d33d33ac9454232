import { useEffect, useState } from 'react';
import { toast } from 'react-toastify';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { kAccessTokenKey } from '../../api/authClient';
import { call } from '../../bridge/bridge';
import type { Playlist } from '../../bridge/types';
import { Modal, ModalClose } from '../../ui/Modal';
import { countOf } from '../../ui/counts';
import { CheckIcon, NoteIcon } from '../../ui/icons';
import { setShowAddToPlaylistModal, setShowCreatePlaylistModal } from '../../ui/uiSlice';
import { addTrackToPlaylistThunk, holdsTrack } from './playlistThunks';

// Opened from a row of the track list: adds that track to one of the
// user's playlists, at its end.
export function AddToPlaylistDialog() {
  const dispatch = useAppDispatch();
  const { showAddToPlaylistModal: open, addToPlaylistTrack: track } = useAppSelector((state) => state.UI);
  const [playlists, setPlaylists] = useState<Playlist[] | null>(null);
  // The panel's playlists change when one is made from this dialog's own
  // "Create New Playlist"; the list is asked for again so it shows there.
  const knownPlaylists = useAppSelector((state) => state.playlist.userPlaylists.map((entry) => entry.id).join('\n'));

  useEffect(() => {
    if (!open) {
      setPlaylists(null);
      return;
    }
    let live = true;
    call('GetUserPlaylists', localStorage.getItem(kAccessTokenKey) ?? '').then(
      (answer) => {
        if (!live) return;
        if (answer?.error) toast.error('Failed to load playlists');
        setPlaylists(answer?.playlists ?? []);
      },
      (reason) => {
        console.error('listing the playlists failed:', reason);
        if (!live) return;
        toast.error('Failed to load playlists');
        setPlaylists([]);
      },
    );
    return () => {
      live = false;
    };
  }, [open, knownPlaylists]);

  const close = () => dispatch(setShowAddToPlaylistModal({ isOpen: false, track: null }));
  const add = async (playlist: Playlist) => {
    if (!track) return;
    if (await dispatch(addTrackToPlaylistThunk(playlist, track))) close();
  };
  const createButton = (
    <button type="button" className="add-dialog__create" onClick={() => dispatch(setShowCreatePlaylistModal(true))}>
      Create New Playlist
    </button>
  );

  return (
    <Modal open={open} onClose={close} title="Add to Playlist" className="small-dialog add-dialog">
      <ModalClose className="dialog-close" aria-label="Close">
        ×
      </ModalClose>
      {playlists === null ? (
        <p>Loading...</p>
      ) : playlists.length === 0 ? (
        <>
          <p>You don't have any playlists yet.</p>
          {createButton}
        </>
      ) : (
        <>
          <p>Select a playlist to add "{track?.trackName || 'this track'}"</p>
          <ul className="add-dialog__rows">
            {playlists.map((playlist) => {
              const added = Boolean(track?.trackId) && holdsTrack(playlist, track?.trackId as string);
              return (
                <li key={playlist.id}>
                  <button
                    type="button"
                    className={`add-dialog__row ${added ? 'is-added' : ''}`}
                    disabled={added}
                    onClick={() => void add(playlist)}
                  >
                    <span aria-hidden="true" className="add-dialog__icon">
                      <NoteIcon />
                    </span>
                    <span className="add-dialog__name">{playlist.name}</span>
                    <span className="add-dialog__count">{countOf(playlist.playlistTracks?.length ?? 0, 'track')}</span>
                    <span className="add-dialog__state">{added ? (
                        <>
                          <CheckIcon /> Added
                        </>
                      ) : (
                        'Add'
                      )}</span>
                  </button>
                </li>
              );
            })}
          </ul>
          {createButton}
        </>
      )}
    </Modal>
  );
}
