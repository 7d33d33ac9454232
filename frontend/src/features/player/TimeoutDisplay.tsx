import { useEffect, useRef, useState } from 'react';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { Tip } from '../../ui/Tip';
import { setAutoPlayTimeout } from './timeoutSlice';
import {
  decreasedTimeout,
  formatCountdown,
  increasedTimeout,
  parseTimeoutMinutes,
  timeoutMinutes,
} from './trackTimeoutService';

// Boxed in with a size of its own (see the style sheet), as wide as its
// characters: digits are as wide as each other, so the box changes only when
// the minutes gain or lose a digit.
function Countdown({ text }: { text: string }) {
  return (
    <span className="timeout-display__countdown" aria-live="off" style={{ width: `calc(${text.length}ch + 2px)` }}>
      {text}
    </span>
  );
}

// "Next in": the countdown to the next track while auto-play runs, else an
// editor for the auto-play time in whole minutes.
export function TimeoutDisplay() {
  const dispatch = useAppDispatch();
  const isActive = useAppSelector((state) => state.timeout.isActive);
  const remainingTime = useAppSelector((state) => state.timeout.remainingTime);
  const autoPlayTimeout = useAppSelector((state) => state.timeout.autoPlayTimeout);
  const minutes = timeoutMinutes(autoPlayTimeout);
  const [text, setText] = useState(String(minutes));
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => setText(String(minutes)), [minutes]);

  // The wheel over the field must not change the number.
  useEffect(() => {
    const input = field.current;
    if (!input) return;
    const stop = (event: WheelEvent) => event.preventDefault();
    input.addEventListener('wheel', stop, { passive: false });
    return () => input.removeEventListener('wheel', stop);
  }, [isActive]);

  return (
    <div className="meta-row timeout-display">
      <span className="meta-row__name">Next in</span>
      {isActive ? (
        <Countdown text={formatCountdown(remainingTime)} />
      ) : (
        <span className="timeout-display__editor">
          <Tip text="Decrease minutes">
            <button
              type="button"
              className="timeout-display__step"
              aria-label="Decrease minutes"
              onClick={() => dispatch(setAutoPlayTimeout(decreasedTimeout(autoPlayTimeout)))}
            >
              −
            </button>
          </Tip>
          <input
            ref={field}
            className="timeout-display__minutes"
            type="number"
            min={1}
            step={1}
            aria-label="Auto-play minutes"
            value={text}
            onChange={(event) => {
              setText(event.target.value);
              const timeout = parseTimeoutMinutes(event.target.value);
              if (timeout !== null) dispatch(setAutoPlayTimeout(timeout));
            }}
            onBlur={() => setText(String(minutes))}
          />
          <Tip text="Increase minutes">
            <button
              type="button"
              className="timeout-display__step"
              aria-label="Increase minutes"
              onClick={() => dispatch(setAutoPlayTimeout(increasedTimeout(autoPlayTimeout)))}
            >
              +
            </button>
          </Tip>
          <span className="timeout-display__unit">min</span>
        </span>
      )}
    </div>
  );
}
