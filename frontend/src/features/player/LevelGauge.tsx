import { useAppSelector } from '../../app/hooks';
import { levelColour, levelFillPercent, levelLabel } from './levelGauge';

// The level the back end reports: a label and a bar that fills and turns
// from green to red as the level rises. The bar is as wide as its track and
// slides in from the left, so a change of level moves one small layer
// instead of laying out and repainting the bar, its glow and what lies under
// them on every frame of the slide.
export function LevelGauge() {
  const currentLevel = useAppSelector((state) => state.player.currentLevel);
  const maxLevel = useAppSelector((state) => state.player.maxLevel);
  const percent = levelFillPercent(currentLevel, maxLevel);
  const colour = levelColour(currentLevel, maxLevel, percent);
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
          style={{
            transform: `translateX(${percent - 100}%)`,
            backgroundColor: colour.fill,
            boxShadow: `0 0 ${colour.glowPx}px ${colour.glow}`,
          }}
        />
      </div>
    </div>
  );
}
