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
          <div className="crash-dialog__sign" aria-hidden="true">
            {'\u26A0\uFE0F'}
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
