import { useAppDispatch } from '../../app/hooks';
import type { DownloadsOnLogout } from '../../bridge/bridge';
import { Modal, ModalClose } from '../../ui/Modal';
import { useInFlight } from '../../ui/useInFlight';
import { signOut } from './session';
import './LogOutDialog.css';

export const kLogOutExplanation =
  'Your downloaded tracks and converted songs are stored on this computer. Remove them when you log out, or keep them for the next sign-in.';

// "Log Out" says what happens to the downloads before anything happens.
// Removing them, as logging out always did, is the default: it comes first
// and has the focus, so Enter chooses it.
export function LogOutDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const dispatch = useAppDispatch();
  const signingOut = useInFlight();
  const logOut = (downloads: DownloadsOnLogout) => void signingOut.run(() => dispatch(signOut(downloads)));
  return (
    <Modal open={open} onClose={onClose} title="Log out?" className="log-out-dialog" titleClassName="log-out-dialog__title">
      <p className="log-out-dialog__text">{kLogOutExplanation}</p>
      <div className="log-out-dialog__buttons">
        <button
          type="button"
          className="log-out-dialog__button is-default"
          disabled={signingOut.busy}
          onClick={() => logOut('removeDownloads')}
        >
          Log out and remove downloads
        </button>
        <button
          type="button"
          className="log-out-dialog__button"
          disabled={signingOut.busy}
          onClick={() => logOut('keepDownloads')}
        >
          Log out and keep downloads
        </button>
        <ModalClose className="log-out-dialog__button is-quiet" disabled={signingOut.busy}>
          Cancel
        </ModalClose>
      </div>
    </Modal>
  );
}
