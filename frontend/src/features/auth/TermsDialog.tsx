import { useEffect, useState } from 'react';
import { siteBaseURL } from '../../api/baseUrl';
import { call } from '../../bridge/bridge';
import { Modal, ModalClose } from '../../ui/Modal';

export const kTermsPath = '/terms_and_privacy/';
// The web site's page may run its own scripts and keep its own origin (its
// storage, its requests home); it may not navigate this window, open
// windows or submit forms.
export const kTermsFrameSandbox = 'allow-scripts allow-same-origin';
export const kTermsNotLoaded = 'The terms could not be loaded';
// A site that has not answered by then is taken as unreachable.
export const kTermsLoadLimitMs = 10_000;

export function TermsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Modal open={open} onClose={onClose} title="Terms and Privacy Policy" className="terms-dialog" titleClassName="terms-dialog__title">
      <ModalClose className="round-close" aria-label="Close">
        ×
      </ModalClose>
      <TermsFrame address={siteBaseURL() + kTermsPath} />
      <div className="terms-dialog__footer">
        <ModalClose className="auth-button auth-button--blue terms-dialog__close">Close</ModalClose>
      </div>
    </Modal>
  );
}

// The site's page in a frame; when the program is offline or the page has
// not loaded in time, a plain message and the address to open in the
// browser instead of an empty white box.
function TermsFrame({ address }: { address: string }) {
  const [state, setState] = useState<'loading' | 'loaded' | 'failed'>('loading');
  useEffect(() => {
    let live = true;
    setState('loading');
    const timer = setTimeout(() => live && setState((now) => (now === 'loading' ? 'failed' : now)), kTermsLoadLimitMs);
    call('CheckInternetConnection').then(
      (online) => live && !online && setState('failed'),
      (reason) => console.error('connectivity check failed:', reason),
    );
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [address]);

  if (state === 'failed') {
    return (
      <div className="terms-dialog__unavailable" role="alert">
        <p>{kTermsNotLoaded}</p>
        <p>
          Read them in your browser:{' '}
          <button
            type="button"
            className="link-button"
            onClick={() => void call('OpenURL', address).catch((reason) => console.error('opening the terms failed:', reason))}
          >
            {address}
          </button>
        </p>
      </div>
    );
  }
  return (
    <iframe
      className="terms-dialog__frame"
      title="Terms and Privacy Policy"
      sandbox={kTermsFrameSandbox}
      src={address}
      onLoad={() => setState('loaded')}
    />
  );
}
