import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { useAppSelector } from '../../app/hooks';
import { kSlideStepMs, levelColour, levelFillPercent, levelLabel, slidePercent } from './levelGauge';

// The per cent the bar shows on its way to `target`: a few steps a second
// while it slides, none while it rests. A new target starts from where the
// bar stands.
function useSlide(target: number): number {
  const [shown, setShown] = useState(target);
  const standing = useRef(target);
  useEffect(() => {
    const from = standing.current;
    if (from === target) return;
    const start = performance.now();
    const timer = setInterval(() => {
      const next = slidePercent(from, target, performance.now() - start);
      standing.current = next;
      setShown(next);
      if (next === target) clearInterval(timer);
    }, kSlideStepMs);
    return () => clearInterval(timer);
  }, [target]);
  return shown;
}

// The level the back end reports: a label and a bar that fills and turns
// from green to red as the level rises. The bar is as wide as its track and
// slides in from the left, so a change of level moves it without laying out
// the bar, its glow and what lies under them again.
export function LevelGauge() {
  const currentLevel = useAppSelector((state) => state.player.currentLevel);
  const maxLevel = useAppSelector((state) => state.player.maxLevel);
  const percent = levelFillPercent(currentLevel, maxLevel);
  const colour = levelColour(currentLevel, maxLevel, percent);
  const shown = useSlide(percent);
  return (
    <div className="level-gauge">
      <div className="level-gauge__label">{levelLabel(currentLevel, maxLevel)}</div>
      <div
        className="level-gauge__track"
        role="meter"
        aria-label="Level"
        aria-valuemin={0}
        aria-valuemax={Math.max(0, maxLevel - 1)}
        aria-valuenow={currentLevel}
      >
        <div
          className="level-gauge__fill"
          data-percent={percent}
          style={
            {
              transform: `translateX(${shown - 100}%)`,
              backgroundColor: colour.fill,
              '--gauge-glow': colour.glow,
              '--gauge-glow-px': `${colour.glowPx}px`,
            } as CSSProperties
          }
        />
      </div>
    </div>
  );
}
