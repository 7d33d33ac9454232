import { useState } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { AccountSettings } from '../auth/AccountSettings';
import { setActiveSettingsTab, setIsSettingsModalOpen, type SettingsTab } from '../player/playerSlice';
import { Modal, ModalClose } from '../../ui/Modal';
import { ScrollArea } from '../../ui/ScrollArea';
import { SensitivityTab } from './SensitivityTab';
import { SourcesTab } from './SourcesTab';
import * as Tabs from '@radix-ui/react-tabs';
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
  // Real tabs: the arrow keys move between them and screen readers say
  // which is chosen.
  return (
    <Tabs.Root
      className="settings-dialog__body"
      orientation="vertical"
      value={tab}
      onValueChange={(value) => setTab(value as SettingsTab)}
    >
      <Tabs.List className="settings-menu" aria-label="Settings sections">
        {kSettingsTabs.map((entry) => (
          <Tabs.Trigger
            key={entry.id}
            value={entry.id}
            className={`settings-menu__entry ${entry.id === tab ? 'is-active' : ''}`}
          >
            {entry.label}
          </Tabs.Trigger>
        ))}
      </Tabs.List>
      <ScrollArea className="settings-dialog__content">
        {kSettingsTabs.map((entry) => (
          <Tabs.Content key={entry.id} value={entry.id}>
            <TabContent tab={entry.id} />
          </Tabs.Content>
        ))}
      </ScrollArea>
    </Tabs.Root>
  );
}
