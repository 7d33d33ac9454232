import { useEffect, useState } from 'react';
import { useAppDispatch } from '../../app/hooks';
import { Modal, ModalClose } from '../../ui/Modal';
import { Tip } from '../../ui/Tip';
import { type ShortcutAction, kShortcuts, keyboardShortcutListener } from './shortcuts';
import { useTrackManager } from './usePlaybackControllers';
import { stepVolume, toggleMute } from './volume';
import './KeyboardShortcuts.css';

// The track list's search field; absent while a playlist is shown.
const kSearchField = '.track-list__search';

function KeyboardIcon() {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
      <rect x="2.5" y="6" width="19" height="12" rx="2.5" fill="none" stroke="currentColor" strokeWidth="1.6" />
      <path
        d="M6 9.5h1.5M9.5 9.5H11M13 9.5h1.5M16.5 9.5H18M6 12h1.5M9.5 12H11M13 12h1.5M16.5 12H18M8 14.7h8"
        stroke="currentColor"
        strokeWidth="1.6"
        strokeLinecap="round"
      />
    </svg>
  );
}

function focusSearch() {
  const field = document.querySelector<HTMLInputElement>(kSearchField);
  field?.focus();
  field?.select();
}

// The page's keyboard shortcuts while the main screen is up, with the
// button and the dialog that list them.
export function KeyboardShortcuts() {
  const dispatch = useAppDispatch();
  const { playStop, playNextTrack, playPreviousTrack } = useTrackManager();
  const [helpOpen, setHelpOpen] = useState(false);

  useEffect(() => {
    const actions: Record<ShortcutAction, (target: EventTarget | null) => unknown> = {
      playStop: () => playStop(),
      nextTrack: () => playNextTrack(),
      previousTrack: () => playPreviousTrack(),
      volumeUp: () => dispatch(stepVolume('up')),
      volumeDown: () => dispatch(stepVolume('down')),
      toggleMute: () => dispatch(toggleMute()),
      focusSearch,
      leaveField: (target) => target instanceof HTMLElement && target.blur(),
      showShortcuts: () => setHelpOpen(true),
    };
    const onKeyDown = keyboardShortcutListener((action, target) => {
      Promise.resolve(actions[action](target)).catch((reason) => console.error(`shortcut ${action} failed`, reason));
    });
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [dispatch, playStop, playNextTrack, playPreviousTrack]);

  return (
    <>
      <Tip text="Keyboard shortcuts">
        <button
          type="button"
          className="keyboard-help-button"
          aria-label="Keyboard shortcuts"
          aria-keyshortcuts="?"
          onClick={() => setHelpOpen(true)}
        >
          <KeyboardIcon />
        </button>
      </Tip>
      <Modal
        open={helpOpen}
        onClose={() => setHelpOpen(false)}
        title="Keyboard shortcuts"
        className="shortcuts-dialog"
        titleClassName="shortcuts-dialog__title"
      >
        <p className="shortcuts-dialog__note">They work while no text field has the focus.</p>
        <table className="shortcuts-dialog__table">
          <tbody>
            {kShortcuts.map((shortcut) => (
              <tr key={shortcut.action}>
                <td>{shortcut.description}</td>
                <td className="shortcuts-dialog__keys">
                  {shortcut.keys.map((key, index) => (
                    <span key={key}>
                      {index > 0 && <span className="shortcuts-dialog__or"> or </span>}
                      <kbd>{key}</kbd>
                    </span>
                  ))}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        <ModalClose asChild>
          <button type="button" className="shortcuts-dialog__close">
            Close
          </button>
        </ModalClose>
      </Modal>
    </>
  );
}
