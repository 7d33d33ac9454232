import { useState, type FormEvent, type KeyboardEvent } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { Modal } from '../../ui/Modal';
import { setShowCreatePlaylistModal } from '../../ui/uiSlice';
import { useInFlight } from '../../ui/useInFlight';
import { createPlaylist } from './playlistThunks';

// "New Playlist": a name, then the server makes it. A click on the backdrop
// keeps the typed name for the next opening; Cancel and Escape forget it.
export function CreatePlaylistDialog() {
  const dispatch = useAppDispatch();
  const open = useAppSelector((state) => state.UI.showCreatePlaylistModal);
  const [name, setName] = useState('');
  const trimmed = name.trim();
  const close = () => dispatch(setShowCreatePlaylistModal(false));
  const cancel = () => {
    setName('');
    close();
  };
  const creating = useInFlight();
  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    if (!trimmed) return;
    return creating.run(async () => {
      if (await dispatch(createPlaylist(trimmed))) {
        setName('');
        close();
      }
    });
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      cancel();
    }
  };
  return (
    <Modal open={open} onClose={close} closeOnEscape={false} title="Create New Playlist" className="small-dialog">
      <form onSubmit={(event) => void submit(event)} onKeyDown={onKeyDown}>
        <input
          className="small-dialog__input"
          placeholder="Playlist name"
          aria-label="Playlist name"
          value={name}
          autoFocus
          onChange={(event) => setName(event.target.value)}
        />
        <div className="small-dialog__buttons">
          <button type="button" onClick={cancel}>
            Cancel
          </button>
          <button type="submit" className="is-primary" disabled={!trimmed || creating.busy}>
            Create
          </button>
        </div>
      </form>
    </Modal>
  );
}
