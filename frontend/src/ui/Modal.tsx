import type { ReactNode } from 'react';
import * as Dialog from '@radix-ui/react-dialog';
import './Modal.css';

// Toasts float above dialogs; touching one is not a click on the backdrop.
function onToast(event: { target: EventTarget | null }) {
  return event.target instanceof Element && event.target.closest('.Toastify') !== null;
}

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children: ReactNode;
  // Dialogs close from a click on their backdrop unless they ask not to.
  closeOnBackdrop?: boolean;
  // Escape closes like the close button unless the dialog offers no way out.
  closeOnEscape?: boolean;
  className?: string;
  backdropClassName?: string;
  titleClassName?: string;
}

// A dialog of the page: dark blurred backdrop, focus kept inside, Escape
// and the backdrop as its rules say. Clicks inside never reach the backdrop.
export function Modal({
  open,
  onClose,
  title,
  children,
  closeOnBackdrop = true,
  closeOnEscape = true,
  className = '',
  backdropClassName = '',
  titleClassName = '',
}: ModalProps) {
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className={`modal-backdrop ${backdropClassName}`} />
        <Dialog.Content
          className={`modal glass-dialog ${className}`}
          aria-describedby={undefined}
          onPointerDownOutside={(event) => (!closeOnBackdrop || onToast(event)) && event.preventDefault()}
          onInteractOutside={(event) => (!closeOnBackdrop || onToast(event)) && event.preventDefault()}
          onEscapeKeyDown={(event) => !closeOnEscape && event.preventDefault()}
        >
          <Dialog.Title className={titleClassName}>{title}</Dialog.Title>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export const ModalClose = Dialog.Close;
