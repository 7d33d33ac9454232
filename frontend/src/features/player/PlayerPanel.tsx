import { useState } from 'react';
import type { LevelUpdate, PLResponseItem } from '../../bridge/bridge';
import { useAppSelector } from '../../app/hooks';
import { useTrackManager } from './useTrackManager';
import './PlayerPanel.css';

export function PlayerPanel() {
  const { play, stop } = useTrackManager();
  const { tracks, playback, level, playError } = useAppSelector((state) => state.player);
  const activeId = playback.kind === 'idle' ? null : playback.trackId;
  const activeName =
    activeId === null
      ? null
      : ((tracks.kind === 'loaded' && tracks.items.find((item) => item.trackId === activeId)?.trackName) || activeId);

  return (
    <section className="player" aria-labelledby="player-heading">
      <div className="player-head">
        <h2 id="player-heading">Local tracks</h2>
        <button type="button" className="stop-button" onClick={() => void stop()}>
          Stop
        </button>
      </div>
      <p className="now-playing" data-testid="now-playing">
        {playback.kind === 'playing' && `Playing ${activeName}`}
        {playback.kind === 'starting' && `Starting ${activeName}…`}
        {playback.kind === 'idle' && 'Nothing playing — pick a track and start typing.'}
      </p>
      {playError !== null && (
        <p className="player-error" role="alert">
          {playError}
        </p>
      )}
      <LevelGauge level={level} />
      {tracks.kind === 'loading' && <p>Loading tracks…</p>}
      {tracks.kind === 'failed' && (
        <p className="player-error" role="alert">
          {tracks.error}
        </p>
      )}
      {tracks.kind === 'loaded' && tracks.items.length === 0 && <p>No local tracks in the data folder.</p>}
      {tracks.kind === 'loaded' && tracks.items.length > 0 && (
        <ul className="track-list">
          {tracks.items.map((item) => (
            <li key={item.trackId}>
              <TrackButton item={item} active={item.trackId === activeId} onPlay={() => void play(item.trackId)} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function TrackButton({ item, active, onPlay }: { item: PLResponseItem; active: boolean; onPlay: () => void }) {
  // Local tracks point at the image server, which may have no cover for them.
  const [coverBroken, setCoverBroken] = useState(false);
  const details = [
    item.trackGenre,
    Number.isFinite(item.tempo) ? `${item.tempo} BPM` : '',
    Array.isArray(item.signature) ? item.signature.join('/') : '',
  ].filter(Boolean);
  return (
    <button type="button" className="track" aria-pressed={active} onClick={onPlay}>
      {item.coverSrc && !coverBroken ? (
        <img className="cover" src={item.coverSrc} alt="" onError={() => setCoverBroken(true)} />
      ) : (
        <span className="cover cover-blank" aria-hidden="true" />
      )}
      <span className="track-text">
        <span className="track-name">{item.trackName || item.trackId}</span>
        <span className="track-author">{item.trackAuthor}</span>
        <span className="track-details">{details.join(' · ')}</span>
      </span>
    </button>
  );
}

function LevelGauge({ level }: { level: LevelUpdate | null }) {
  if (!level) return <p className="level-text">Level —</p>;
  const shown = level.currentLevel + 1;
  return (
    <div className="level">
      <div
        className="level-gauge"
        role="meter"
        aria-label="Level"
        aria-valuemin={1}
        aria-valuemax={level.maxLevel}
        aria-valuenow={shown}
      >
        {Array.from({ length: level.maxLevel }, (_, index) => (
          <span key={index} className={index < shown ? 'segment lit' : 'segment'} />
        ))}
      </div>
      <p className="level-text">
        Level {shown} / {level.maxLevel}
      </p>
    </div>
  );
}
