import { Modal, ModalClose } from '../../ui/Modal';
import type { Conversion } from './conversionSlice';

export const kUploadExplanation =
  'Uploading publishes this song to the shared catalogue, where every listener can find and play it.';

// Uploading cannot be taken back from the page: it asks first and says what
// it will do.
export function UploadDialog({
  conversion,
  open,
  onClose,
  onConfirm,
}: {
  conversion: Conversion;
  open: boolean;
  onClose: () => void;
  onConfirm: () => void;
}) {
  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Publish to the catalogue?"
      className="retry-conversion"
      titleClassName="create-conversion__heading"
    >
      <div className="retry-conversion__body">
        <p>
          Track: <strong>{conversion.track_name}</strong>
        </p>
        <p>{kUploadExplanation}</p>
        <div className="create-conversion__footer">
          <ModalClose className="conversions-button">Cancel</ModalClose>
          <button type="button" className="conversions-button conversions-button--start" onClick={onConfirm}>
            Upload and publish
          </button>
        </div>
      </div>
    </Modal>
  );
}
