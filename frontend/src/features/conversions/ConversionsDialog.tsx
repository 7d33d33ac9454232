import { useEffect, useState } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { call } from '../../bridge/bridge';
import { Modal, ModalClose } from '../../ui/Modal';
import { ScrollArea } from '../../ui/ScrollArea';
import { notify } from '../../ui/notify';
import { HourglassIcon, SearchIcon } from '../../ui/icons';
import { setIsConversionsModalOpen } from '../player/playerSlice';
import { ConversionsTable } from './ConversionsTable';
import { CreateConversionDialog } from './CreateConversionDialog';
import { RetryDialog } from './RetryDialog';
import { kPollIntervalMs } from './conversionRules';
import type { Conversion } from './conversionSlice';
import { checkCompletion, fetchConversions, openConversions } from './conversionThunks';
import { useConversionPlayback } from './useConversionPlayback';
import { selectServerUnreachable } from '../connection/connectionSlice';
import { kConversionsNeedConnection } from '../connection/offlineTexts';
import './ConversionsDialog.css';

export const kDataFolderNotOpened = 'The data folder could not be opened';

function openDataFolder() {
  call('OpenZevraFolder').catch((reason) => {
    console.error('opening the data folder failed:', reason);
    const detail = reason instanceof Error && reason.message ? `: ${reason.message}` : '';
    notify('error', kDataFolderNotOpened + detail);
  });
}

// The user's conversions: start new ones, watch them run, fetch, send back
// and play the finished packages.
export function ConversionsDialog() {
  const dispatch = useAppDispatch();
  const open = useAppSelector((state) => state.player.isConversionsModalOpen);
  return (
    <Modal
      open={open}
      onClose={() => dispatch(setIsConversionsModalOpen(false))}
      title="Conversions"
      className="conversions-dialog"
      titleClassName="conversions-dialog__heading"
    >
      <ModalClose className="dialog-close" aria-label="Close">
        ×
      </ModalClose>
      {open && <ConversionsBody />}
    </Modal>
  );
}

// While running conversions are held and the dialog is open, a quiet fetch
// a period after the last one answered, so fetches never overlap. The
// completion check looks at what was held when the period began, so the end
// shows one period after the last conversion finished.
function useConversionPolling() {
  const dispatch = useAppDispatch();
  // Nobody answers while the server is away; polling goes on once it is back.
  const active = useAppSelector((state) => state.conversion.pollingActive && !selectServerUnreachable(state));
  useEffect(() => {
    if (!active) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = () => {
      timer = setTimeout(() => {
        const fetched = dispatch(fetchConversions(true));
        dispatch(checkCompletion());
        void fetched.then(() => {
          if (!stopped) schedule();
        });
      }, kPollIntervalMs);
    };
    schedule();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [active, dispatch]);
}

// Which finished conversions have their package in the data folder.
function useExistenceMap(conversions: Conversion[]) {
  const [exists, setExists] = useState<Record<string, boolean>>({});
  useEffect(() => {
    let current = true;
    const finished = conversions.filter((entry) => entry.status === 'SUCCESS').map((entry) => entry.id);
    call('CheckZevraFilesExist', finished).then(
      (answer) => current && setExists(answer ?? {}),
      (reason) => console.error('checking the downloaded packages failed:', reason),
    );
    return () => {
      current = false;
    };
  }, [conversions]);
  const mark = (id: string) => setExists((held) => ({ ...held, [id]: true }));
  return { exists, mark };
}

// Mounted while the dialog is open: the existence map, the form and the
// chosen row start afresh with each opening.
function ConversionsBody() {
  const dispatch = useAppDispatch();
  const { conversions, isLoading } = useAppSelector((state) => state.conversion);
  const offline = useAppSelector(selectServerUnreachable);
  const [creating, setCreating] = useState(false);
  const [retrying, setRetrying] = useState<Conversion | null>(null);
  const { exists, mark } = useExistenceMap(conversions);
  const play = useConversionPlayback();
  useConversionPolling();
  // Fetched on opening, and again when the server comes back while open.
  useEffect(() => {
    if (!offline) void dispatch(openConversions());
  }, [dispatch, offline]);

  return (
    <ScrollArea className="conversions-dialog__content">
      <div className="conversions-toolbar">
        <button
          type="button"
          className="conversions-button conversions-button--create"
          disabled={offline}
          onClick={() => setCreating(true)}
        >
          + Create New Conversion
        </button>
        <div className="conversions-toolbar__right">
          <button
            type="button"
            className="conversions-button"
            disabled={isLoading || offline}
            onClick={() => void dispatch(fetchConversions())}
          >
            Refresh
          </button>
          <button
            type="button"
            className="conversions-button"
            onClick={openDataFolder}
          >
            Open Data Folder
          </button>
        </div>
      </div>
      {offline ? (
        <div className="conversions-state" role="status">
          <div className="conversions-state__title">{kConversionsNeedConnection}</div>
        </div>
      ) : isLoading ? (
        <div className="conversions-state" role="status">
          <div className="conversions-state__symbol">
            <HourglassIcon />
          </div>
          <div>Loading your conversions...</div>
        </div>
      ) : conversions.length > 0 ? (
        <ConversionsTable conversions={conversions} exists={exists} onPlay={play} onDownloaded={mark} onRetry={setRetrying} />
      ) : (
        <div className="conversions-state">
          <div className="conversions-state__symbol">
            <SearchIcon />
          </div>
          <div className="conversions-state__title">No conversions found</div>
          <div className="conversions-state__hint">Try converting a track from local audio or YouTube</div>
        </div>
      )}
      <CreateConversionDialog open={creating} onClose={() => setCreating(false)} />
      <RetryDialog conversion={retrying} onClose={() => setRetrying(null)} />
    </ScrollArea>
  );
}
