import * as Slider from '@radix-ui/react-slider';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { Tip } from '../../ui/Tip';
import { changeVolume, toggleMute, useVolumeSync } from './volume';
import './VolumeControl.css';

function SpeakerIcon({ silent }: { silent: boolean }) {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
      <path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z" fill="currentColor" />
      {silent ? (
        <path d="M15.5 9.5l5 5M20.5 9.5l-5 5" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" />
      ) : (
        <path
          d="M15 9a4 4 0 0 1 0 6M17.5 6.5a7.5 7.5 0 0 1 0 11"
          fill="none"
          stroke="currentColor"
          strokeWidth="1.8"
          strokeLinecap="round"
        />
      )}
    </svg>
  );
}

// The listener's volume in per cent as the slider shows it: 0 while muted.
export function shownPercent(volume: number, muted: boolean): number {
  return muted ? 0 : Math.round(volume * 100);
}

// Mute button and volume slider of the NOW PLAYING panel.
export function VolumeControl() {
  const dispatch = useAppDispatch();
  const volume = useAppSelector((state) => state.volume.volume);
  const muted = useAppSelector((state) => state.volume.muted);
  useVolumeSync();
  const percent = shownPercent(volume, muted);
  const muteLabel = muted ? 'Unmute' : 'Mute';
  return (
    <div className="volume-control">
      <Tip text={muteLabel}>
        <button
          type="button"
          className="volume-control__mute"
          aria-label={muteLabel}
          aria-keyshortcuts="M"
          onClick={() => dispatch(toggleMute())}
        >
          <SpeakerIcon silent={percent === 0} />
        </button>
      </Tip>
      <Slider.Root
        className="volume-control__slider"
        value={[percent]}
        min={0}
        max={100}
        step={1}
        onValueChange={([next]) => dispatch(changeVolume(next / 100))}
      >
        <Slider.Track className="volume-control__track">
          <Slider.Range className="volume-control__range" />
        </Slider.Track>
        <Slider.Thumb
          className="volume-control__thumb"
          aria-label="Volume"
          aria-valuetext={muted ? 'Muted' : `${percent}%`}
        />
      </Slider.Root>
    </div>
  );
}
