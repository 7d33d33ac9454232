import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { Modal } from '../shell/Modal';
import { setIsConversionsModalOpen } from '../player/playerSlice';

// The user's conversions.
export function ConversionsDialog() {
  const dispatch = useAppDispatch();
  const open = useAppSelector((state) => state.player.isConversionsModalOpen);
  return (
    <Modal open={open} onClose={() => dispatch(setIsConversionsModalOpen(false))} title="Conversions" className="conversions-dialog">
      <div data-slot="conversions" />
    </Modal>
  );
}
