import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { useState, type ReactElement } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { Tip } from '../../ui/Tip';
import { CheckIcon, ClockIcon, CrossIcon, GearIcon, MoreIcon, PauseIcon, PlayIcon, type IconProps } from '../../ui/icons';
import { isShown, statusBadge, type BadgeIcon } from './conversionRules';
import type { Conversion } from './conversionSlice';
import { downloadConversion, uploadConversion } from './conversionThunks';
import { useInFlight } from '../../ui/useInFlight';
import { UploadDialog } from './UploadDialog';

export type PlayConversion = (conversion: Conversion, downloaded: boolean, onDownloaded: (id: string) => void) => unknown;

interface TableProps {
  conversions: Conversion[];
  onPlay: PlayConversion;
  exists: Record<string, boolean>;
  onDownloaded: (id: string) => void;
  onRetry: (conversion: Conversion) => void;
}

export function ConversionsTable({ conversions, exists, onPlay, onDownloaded, onRetry }: TableProps) {
  const now = new Date();
  const rows = conversions.filter((entry) => isShown(entry, now));
  return (
    <table className="conversions-table">
      <thead>
        <tr>
          <th>Track</th>
          <th>Artist</th>
          <th>Genre</th>
          <th>Status</th>
          <th>Date</th>
          <th>Actions</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((conversion) => (
          <ConversionRow
            key={conversion.id}
            conversion={conversion}
            exists={exists[conversion.id] === true}
            onPlay={onPlay}
            onDownloaded={onDownloaded}
            onRetry={onRetry}
          />
        ))}
      </tbody>
    </table>
  );
}

const kBadgeIcons: Record<BadgeIcon, (props: IconProps) => ReactElement> = {
  clock: ClockIcon,
  gear: GearIcon,
  check: CheckIcon,
  cross: CrossIcon,
};

function StatusBadge({ conversion }: { conversion: Conversion }) {
  const badge = statusBadge(conversion.status);
  const Icon = badge.icon && kBadgeIcons[badge.icon];
  return (
    <>
      <span
        className="status-badge"
        style={{
          color: badge.color,
          background: `rgba(${badge.hue}, 0.2)`,
          borderColor: `rgba(${badge.hue}, 0.4)`,
        }}
      >
        {Icon && <Icon />} {badge.word}
      </span>
      {conversion.errorMessage && <div className="status-error">{conversion.errorMessage}</div>}
    </>
  );
}

function CreatedAt({ text }: { text: string }) {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return <>{text}</>;
  return (
    <>
      <div>{date.toLocaleDateString()}</div>
      <div className="conversions-table__time">{date.toLocaleTimeString()}</div>
    </>
  );
}

interface RowProps {
  conversion: Conversion;
  onPlay: PlayConversion;
  exists: boolean;
  onDownloaded: (id: string) => void;
  onRetry: (conversion: Conversion) => void;
}

function ConversionRow({ conversion, exists, onPlay, onDownloaded, onRetry }: RowProps) {
  const dispatch = useAppDispatch();
  const playing = useAppSelector(
    (state) => state.player.isPlaying && state.player.playingTrackId === conversion.id,
  );
  const downloading = useInFlight();
  const [confirmingUpload, setConfirmingUpload] = useState(false);
  const download = () =>
    downloading.run(async () => {
      if (await dispatch(downloadConversion(conversion))) onDownloaded(conversion.id);
    });
  const finished = conversion.status === 'SUCCESS';
  const playLabel = playing ? 'Stop' : 'Play';
  return (
    <tr>
      <td className="conversions-table__track">{conversion.track_name}</td>
      <td>{conversion.track_author}</td>
      <td>{conversion.track_genre}</td>
      <td>
        <StatusBadge conversion={conversion} />
      </td>
      <td>
        <CreatedAt text={conversion.created_at} />
      </td>
      <td>
        <div className="conversions-actions">
          {finished && (
            <>
              <Tip text={playLabel}>
                <button
                  type="button"
                  className="conversions-icon-button"
                  aria-label={playLabel}
                  onClick={(event) => {
                    event.stopPropagation();
                    void onPlay(conversion, exists, onDownloaded);
                  }}
                >
                  {playing ? <PauseIcon /> : <PlayIcon />}
                </button>
              </Tip>
              {exists ? (
                <>
                  <button type="button" className="conversions-button" onClick={() => setConfirmingUpload(true)}>
                    Upload
                  </button>
                  <UploadDialog
                    conversion={conversion}
                    open={confirmingUpload}
                    onClose={() => setConfirmingUpload(false)}
                    onConfirm={() => {
                      setConfirmingUpload(false);
                      void dispatch(uploadConversion(conversion.id));
                    }}
                  />
                </>
              ) : (
                <button
                  type="button"
                  className="conversions-button"
                  disabled={!conversion.download_url || downloading.busy}
                  onClick={() => void download()}
                >
                  Download
                </button>
              )}
            </>
          )}
          <DropdownMenu.Root modal={false}>
            <Tip text="More options">
              <DropdownMenu.Trigger asChild>
                <button type="button" className="conversions-icon-button" aria-label="More options">
                  <MoreIcon />
                </button>
              </DropdownMenu.Trigger>
            </Tip>
            <DropdownMenu.Portal>
              <DropdownMenu.Content className="conversions-menu" align="end" sideOffset={4}>
                <DropdownMenu.Item className="conversions-menu__item" onSelect={() => onRetry(conversion)}>
                  Retry with BPM Adjustment
                </DropdownMenu.Item>
              </DropdownMenu.Content>
            </DropdownMenu.Portal>
          </DropdownMenu.Root>
        </div>
      </td>
    </tr>
  );
}
