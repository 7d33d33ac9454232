import { useState } from 'react';
import { useAppDispatch } from '../../app/hooks';
import { Modal, ModalClose } from '../../ui/Modal';
import { InfoIcon } from '../../ui/icons';
import { kRetryBpmFactors } from './conversionRules';
import type { Conversion } from './conversionSlice';
import { retryConversion } from './conversionThunks';

// Runs a conversion again, with a tempo correction when the detected one
// was wrong.
export function RetryDialog({ conversion, onClose }: { conversion: Conversion | null; onClose: () => void }) {
  return (
    <Modal
      open={conversion !== null}
      onClose={onClose}
      title="Retry Conversion with BPM Adjustment"
      className="retry-conversion"
      titleClassName="create-conversion__heading"
    >
      <ModalClose className="dialog-close" aria-label="Close">
        ×
      </ModalClose>
      {conversion && <RetryForm conversion={conversion} onClose={onClose} />}
    </Modal>
  );
}

function RetryForm({ conversion, onClose }: { conversion: Conversion; onClose: () => void }) {
  const dispatch = useAppDispatch();
  const [factor, setFactor] = useState<number | null>(null);
  const [sending, setSending] = useState(false);
  const retry = async () => {
    setSending(true);
    await dispatch(retryConversion(conversion.id, factor));
    onClose();
  };
  return (
    <div className="retry-conversion__body">
      <p className="retry-conversion__hint">
        <InfoIcon /> If the track is playing too slow or too fast, the BPM was likely incorrectly detected. Try adjusting the BPM
        factor to correct the playback speed.
      </p>
      <p>
        Track: <strong>{conversion.track_name}</strong>
      </p>
      <p>
        Current Status: <strong>{conversion.status}</strong>
      </p>
      <div className="form-field">
        <label htmlFor="retry-bpm-factor">Select BPM Factor:</label>
        <select
          id="retry-bpm-factor"
          value={factor ?? ''}
          onChange={(event) => setFactor(event.target.value === '' ? null : Number(event.target.value))}
        >
          {kRetryBpmFactors.map((entry) => (
            <option key={entry.label} value={entry.value ?? ''}>
              {entry.label}
            </option>
          ))}
        </select>
      </div>
      <div className="create-conversion__footer">
        <button type="button" className="conversions-button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="conversions-button conversions-button--start" disabled={sending} onClick={() => void retry()}>
          Retry Conversion
        </button>
      </div>
    </div>
  );
}
