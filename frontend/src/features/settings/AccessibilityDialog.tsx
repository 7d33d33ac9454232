import { useEffect, useRef, useState } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { call } from '../../bridge/bridge';
import { Modal } from '../../ui/Modal';
import { CheckIcon, LockIcon } from '../../ui/icons';
import { setShowAccessibilityModal } from '../../ui/uiSlice';
import './AccessibilityDialog.css';

// After the permission is confirmed the dialog stays this long, then closes.
export const kGrantedCloseMs = 1500;

const kSteps = [
  'Click "Open System Preferences" below',
  'Navigate to Security & Privacy → Privacy → Accessibility',
  'Check the box next to Sonavell',
  'Click "Check Permission" to verify',
];

// Asks for the permission the global input hook needs on systems that
// guard it. Start-up opens it when the back end reports it missing.
export function AccessibilityDialog() {
  const dispatch = useAppDispatch();
  const open = useAppSelector((state) => state.UI.showAccessibilityModal);
  const [granted, setGranted] = useState(false);
  const [checking, setChecking] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (closeTimer.current) clearTimeout(closeTimer.current);
    },
    [],
  );

  const close = () => dispatch(setShowAccessibilityModal(false));

  const openPreferences = () => {
    call('RequestAccessibilityPermission').catch((reason) =>
      console.error('Failed to request accessibility permission:', reason),
    );
  };

  const check = async () => {
    setChecking(true);
    try {
      const status = await call('CheckAccessibilityPermission');
      if (status?.isGranted) {
        setGranted(true);
        call('RestartEventListener').catch((reason) => console.error('Failed to restart event listener:', reason));
        closeTimer.current = setTimeout(close, kGrantedCloseMs);
      }
    } catch (reason) {
      console.error('Failed to check accessibility permission:', reason);
    } finally {
      setChecking(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={close}
      closeOnBackdrop={!granted}
      closeOnEscape={!granted}
      title={<span className="accessibility-dialog__title">Accessibility Permission Required</span>}
      titleClassName="accessibility-dialog__header"
      className="accessibility-dialog"
      backdropClassName="accessibility-backdrop"
    >
      <p>Sonavell needs accessibility permission to track keyboard and mouse activity for adaptive music playback.</p>
      <p className="accessibility-dialog__privacy">
        <strong>
          <LockIcon /> Privacy Notice:
        </strong> We DO NOT track, store, or send any of your keystrokes. We only detect
        when a key or mouse button is pressed to adjust music intensity. Your privacy is our priority.
      </p>
      {granted ? (
        <p className="accessibility-dialog__granted">
          <CheckIcon /> Permission granted! Please restart the app to apply changes.
        </p>
      ) : (
        <>
          <p>Follow these steps to grant permission:</p>
          <ol className="accessibility-dialog__steps">
            {kSteps.map((step) => (
              <li key={step}>{step}</li>
            ))}
          </ol>
        </>
      )}
      <div className="accessibility-dialog__buttons">
        {!granted && (
          <button type="button" className="accessibility-dialog__primary" onClick={openPreferences}>
            Open System Preferences
          </button>
        )}
        <button type="button" onClick={() => void check()} disabled={checking}>
          {checking ? 'Checking...' : 'Check Permission'}
        </button>
        {granted && (
          <button type="button" onClick={() => window.location.reload()}>
            Restart App
          </button>
        )}
      </div>
    </Modal>
  );
}
