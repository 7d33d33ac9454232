import { useEffect, useState } from 'react';
import * as Dialog from '@radix-ui/react-dialog';
import { call, on } from '../../bridge/bridge';
import './CrashDialog.css';

export const kCrashText =
  'An unexpected error has occurred. The error has been logged and sent to our team. Please restart the application to continue.';

async function quit() {
  try {
    await call('QuitApplication');
  } catch (reason) {
    console.error('quitting failed:', reason);
    window.close();
  }
}

// Shown over everything once the back end reports a failure. It offers no
// way out but quitting.
export function CrashDialog() {
  const [crashed, setCrashed] = useState(false);
  useEffect(() => on('panic:occurred', () => setCrashed(true)), []);
  return (
    <Dialog.Root open={crashed}>
      <Dialog.Portal>
        <Dialog.Overlay className="crash-backdrop" />
        <Dialog.Content
          className="crash-dialog"
          role="alertdialog"
          aria-describedby="crash-text"
          onEscapeKeyDown={(event) => event.preventDefault()}
          onPointerDownOutside={(event) => event.preventDefault()}
          onInteractOutside={(event) => event.preventDefault()}
        >
          {/* Drawn, because not every system has a font with the sign; the
              characters stay in the text for screen readers and look-ups. */}
          <div className="crash-dialog__sign">
            <svg viewBox="0 0 48 48" width="56" height="56" aria-hidden="true">
              <path d="M24 5 L45 42 H3 Z" fill="#ff4d4f" stroke="#ff4d4f" strokeWidth="3" strokeLinejoin="round" />
              <rect x="22" y="17" width="4" height="14" rx="2" fill="#181818" />
              <circle cx="24" cy="36" r="2.4" fill="#181818" />
            </svg>
            <span className="visually-hidden">{'\u26A0\uFE0F'}</span>
          </div>
          <Dialog.Title className="crash-dialog__heading">Something went wrong</Dialog.Title>
          <p id="crash-text">{kCrashText}</p>
          <button type="button" className="crash-dialog__button" onClick={() => void quit()}>
            Close Application
          </button>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
