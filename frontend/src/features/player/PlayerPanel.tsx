import { useContext, useEffect, useMemo } from 'react';
import { useAppSelector } from '../../app/hooks';
import { PauseIcon, PlayIcon } from '../../ui/icons';
import { Tip } from '../../ui/Tip';
import { ClippedText } from '../../ui/ClippedText';
import { ActivityPlot } from './ActivityPlot';
import { LevelGauge } from './LevelGauge';
import { TimeoutDisplay } from './TimeoutDisplay';
import { useMediaCommands } from './mediaControls';
import { activeList, coverAddress } from './playbackControllers';
import { PlaybackServicesContext, useTrackManager } from './usePlaybackControllers';
import { useLevelUpdates, useStatusSync } from './usePlayerEvents';
import { KeyboardShortcuts } from './KeyboardShortcuts';
import { VolumeControl } from './VolumeControl';
import { useRestoredPlaybackSettings } from './playbackSettings';
import './PlayerPanel.css';

function PreviousIcon() {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
      <rect x="5" y="5.5" width="2.6" height="13" rx="1" fill="currentColor" />
      <path d="M19 5.5v13L9 12z" fill="currentColor" />
    </svg>
  );
}

function NextIcon() {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
      <rect x="16.4" y="5.5" width="2.6" height="13" rx="1" fill="currentColor" />
      <path d="M5 5.5v13L15 12z" fill="currentColor" />
    </svg>
  );
}

function Artwork() {
  const track = useAppSelector((state) => state.player.currentTrack);
  const imageServerURL = useAppSelector((state) => state.config.imageServerURL);
  const address = track.trackId ? coverAddress(track, imageServerURL) : track.coverSrc;
  // Fetched afresh for each track, since a cover on this machine can change
  // under the same address; not on every redraw.
  const src = useMemo(() => {
    if (!address || !track.trackId) return address;
    return `${address}${address.includes('?') ? '&' : '?'}t=${Date.now()}`;
  }, [address, track.trackId]);
  return (
    <div className="now-playing__artwork">{src ? <img src={src} alt={`Cover of ${track.trackName}`} /> : null}</div>
  );
}

function Metadata() {
  // The idle panel's placeholder has no tempo to show.
  const tempo = useAppSelector(({ player }) => (player.currentTrack.trackId ? player.currentTrack.tempo : undefined));
  const signature = useAppSelector((state) => state.player.currentTrack.signature);
  return (
    <div className="now-playing__meta">
      <TimeoutDisplay />
      {tempo ? (
        <div className="meta-row">
          <span className="meta-row__name">BPM:</span>
          <span>{tempo}</span>
        </div>
      ) : null}
      {Array.isArray(signature) && signature.length >= 2 ? (
        <div className="meta-row">
          <span className="meta-row__name">Time Signature:</span>
          <span>
            {signature[0]}/{signature[1]}
          </span>
        </div>
      ) : null}
    </div>
  );
}

function PlayTip({ label }: { label: string }) {
  return (
    <>
      {label} <kbd className="tip__key">Space</kbd>
    </>
  );
}

function Controls() {
  const track = useAppSelector((state) => state.player.currentTrack);
  const isPlaying = useAppSelector((state) => state.player.isPlaying);
  const playingTrackId = useAppSelector((state) => state.player.playingTrackId);
  const listEmpty = useAppSelector((state) => activeList(state).length === 0);
  const manager = useTrackManager();
  const { playPreviousTrack, playNextTrack, playStop } = manager;
  useMediaCommands(manager);

  if (track.isDownloading) {
    const progress = Math.round(track.downloadProgress ?? 0);
    return (
      <div className="now-playing__downloading" role="status">
        <div className="now-playing__downloading-head">
          <span className="now-playing__spinner" aria-hidden="true" />
          {progress >= 100 ? 'Ready to play!' : `Downloading… ${progress}%`}
        </div>
        <div className="now-playing__progress">
          <span style={{ transform: `scaleX(${Math.min(100, progress) / 100})` }} />
        </div>
      </div>
    );
  }

  const playing = isPlaying && playingTrackId !== '' && playingTrackId === track.trackId;
  const playLabel = playing ? 'Stop' : 'Play';
  if (track.downloaded) {
    return (
      <div className="now-playing__controls">
        <Tip text="Previous Track">
          <button
            type="button"
            className="round-button"
            aria-label="Previous Track"
            disabled={listEmpty}
            onClick={() => void playPreviousTrack()}
          >
            <PreviousIcon />
          </button>
        </Tip>
        <Tip text={<PlayTip label={playLabel} />}>
          <button
            type="button"
            className="round-button round-button--main"
            aria-label={playLabel}
            aria-keyshortcuts="Space"
            disabled={listEmpty}
            onClick={() => void playStop()}
          >
            {playing ? <PauseIcon /> : <PlayIcon />}
          </button>
        </Tip>
        <Tip text="Next Track">
          <button
            type="button"
            className="round-button"
            aria-label="Next Track"
            disabled={listEmpty}
            onClick={() => void playNextTrack()}
          >
            <NextIcon />
          </button>
        </Tip>
      </div>
    );
  }
  return (
    <div className="now-playing__controls">
      <Tip text={<PlayTip label="Play" />}>
        <button
          type="button"
          className="round-button round-button--main"
          aria-label="Play"
          aria-keyshortcuts="Space"
          onClick={() => void playStop()}
        >
          <PlayIcon />
        </button>
      </Tip>
    </div>
  );
}

export const kIdleText = 'Pick a track to start';

// The NOW PLAYING panel: artwork, title, the auto-play countdown, the
// controls, the level gauge and the live plot of activity and level.
export function PlayerPanel() {
  // Auto-play ends with the main screen, at sign-out.
  const services = useContext(PlaybackServicesContext);
  useEffect(() => () => services.timer.clear(), [services]);
  useLevelUpdates();
  useStatusSync();
  useRestoredPlaybackSettings();
  const idle = useAppSelector((state) => !state.player.currentTrack.trackId);
  const trackName = useAppSelector((state) => state.player.currentTrack.trackName);
  const trackAuthor = useAppSelector((state) => state.player.currentTrack.trackAuthor);
  const accentRGB = useAppSelector((state) => state.player.selectedColorRGB);
  return (
    <div className="player-panel now-playing" style={{ ['--accent-rgb' as string]: accentRGB.join(', ') }}>
      <Artwork />
      {idle ? (
        <p className="now-playing__title now-playing__idle">{kIdleText}</p>
      ) : (
        <>
          <ClippedText className="now-playing__title" text={trackName} />
          <ClippedText className="now-playing__author" text={trackAuthor} />
        </>
      )}
      <Metadata />
      <Controls />
      <div className="now-playing__listening">
        <VolumeControl />
        <KeyboardShortcuts />
      </div>
      <LevelGauge />
      <ActivityPlot />
    </div>
  );
}
