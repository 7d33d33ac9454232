import { useState } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { AccountSettings } from '../auth/AccountSettings';
import { setActiveSettingsTab, setIsSettingsModalOpen, type SettingsTab } from '../player/playerSlice';
import { Modal, ModalClose } from '../../ui/Modal';
import { ScrollArea } from '../../ui/ScrollArea';
import { SensitivityTab } from './SensitivityTab';
import { SourcesTab } from './SourcesTab';
import './SettingsDialog.css';

export const kSettingsTabs: { id: SettingsTab; label: string }[] = [
  { id: 'account', label: 'Account Settings' },
  { id: 'sensitivity', label: 'Input Sensitivity' },
  { id: 'sources', label: 'Input Sources' },
];

function TabContent({ tab }: { tab: SettingsTab }) {
  switch (tab) {
    case 'account':
      return <AccountSettings />;
    case 'sensitivity':
      return <SensitivityTab />;
    case 'sources':
      return <SourcesTab />;
  }
}

export function SettingsDialog() {
  const dispatch = useAppDispatch();
  const open = useAppSelector((state) => state.player.isSettingsModalOpen);
  const close = () => {
    dispatch(setIsSettingsModalOpen(false));
    dispatch(setActiveSettingsTab('account'));
  };
  return (
    <Modal open={open} onClose={close} title="Settings" className="settings-dialog" titleClassName="settings-dialog__heading">
      <ModalClose className="dialog-close" aria-label="Close">
        ×
      </ModalClose>
      {open && <SettingsBody />}
    </Modal>
  );
}

// Mounted while the dialog is open, so it starts on the store's tab each time.
function SettingsBody() {
  const initialTab = useAppSelector((state) => state.player.activeSettingsTab);
  const [tab, setTab] = useState<SettingsTab>(initialTab);
  return (
    <div className="settings-dialog__body">
      <nav className="settings-menu" aria-label="Settings sections">
        {kSettingsTabs.map((entry) => (
          <button
            key={entry.id}
            type="button"
            className={`settings-menu__entry ${entry.id === tab ? 'is-active' : ''}`}
            aria-current={entry.id === tab ? 'page' : undefined}
            onClick={() => setTab(entry.id)}
          >
            {entry.label}
          </button>
        ))}
      </nav>
      <ScrollArea className="settings-dialog__content">
        <TabContent tab={tab} />
      </ScrollArea>
    </div>
  );
}
