import { siteBaseURL } from '../../api/baseUrl';
import { Modal, ModalClose } from '../../ui/Modal';

export const kTermsPath = '/terms_and_privacy/';
// The web site's page may run its own scripts and keep its own origin (its
// storage, its requests home); it may not navigate this window, open
// windows or submit forms.
export const kTermsFrameSandbox = 'allow-scripts allow-same-origin';

export function TermsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Modal open={open} onClose={onClose} title="Terms and Privacy Policy" className="terms-dialog" titleClassName="terms-dialog__title">
      <ModalClose className="round-close" aria-label="Close">
        ×
      </ModalClose>
      <iframe
        className="terms-dialog__frame"
        title="Terms and Privacy Policy"
        sandbox={kTermsFrameSandbox}
        src={siteBaseURL() + kTermsPath}
      />
      <div className="terms-dialog__footer">
        <ModalClose className="auth-button auth-button--blue terms-dialog__close">Close</ModalClose>
      </div>
    </Modal>
  );
}
