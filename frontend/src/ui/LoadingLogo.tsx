import { useEffect, useId, useRef } from 'react';
import './LoadingOverlay.css';

// Three open arcs with a turning colour gradient; the logo turns and, shortly
// after it appears, each arc's dash runs round (see LoadingOverlay.css).
export function LoadingLogo({ size = 75 }: { size?: number }) {
  const gradientId = useId();
  const gradient = useRef<SVGLinearGradientElement>(null);

  // The gradient turns by a degree every 30 ms. A CSS transform cannot turn a
  // gradient's own coordinates, so the attribute is stepped by a timer.
  useEffect(() => {
    let angle = 0;
    const timer = setInterval(() => {
      angle = (angle + 1) % 360;
      gradient.current?.setAttribute('gradientTransform', `rotate(${angle} 0.5 0.5)`);
    }, 30);
    return () => clearInterval(timer);
  }, []);

  const arcs = [70, 50, 30];
  return (
    <svg className="loading-logo" width={size} height={size} viewBox="0 0 200 200" aria-hidden="true">
      <defs>
        <linearGradient id={gradientId} ref={gradient} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0%" stopColor="#ff3a8c" />
          <stop offset="25%" stopColor="#b64dff" />
          <stop offset="50%" stopColor="#4885ff" />
          <stop offset="75%" stopColor="#39e5b7" />
          <stop offset="100%" stopColor="#b3ff66" />
        </linearGradient>
      </defs>
      {arcs.map((radius, index) => {
        const circumference = 2 * Math.PI * radius;
        return (
          <circle
            key={radius}
            className={`loading-logo__arc loading-logo__arc--${index}`}
            cx="100"
            cy="100"
            r={radius}
            fill="none"
            stroke={`url(#${gradientId})`}
            strokeWidth="8"
            strokeLinecap="round"
            // An open arc: three quarters drawn, a quarter left open.
            strokeDasharray={`${circumference * 0.75} ${circumference * 0.25}`}
            style={{ ['--arc-length' as string]: `${circumference}` }}
          />
        );
      })}
    </svg>
  );
}

export function LoadingDots() {
  return (
    <span className="loading-dots" aria-hidden="true">
      <span>.</span>
      <span>.</span>
      <span>.</span>
    </span>
  );
}

// Covers a list while its content loads.
export function LoadingOverlay() {
  return (
    <div className="loading-overlay" role="status" aria-live="polite">
      <LoadingLogo />
      <div className="loading-overlay__text">
        Loading
        <LoadingDots />
      </div>
    </div>
  );
}
