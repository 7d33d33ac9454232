import { useEffect, useRef } from 'react';
import { isBridgeAvailable, on } from '../../bridge/bridge';
import { ActivityHistory, parseActivityUpdate, type ActivityColumn } from './activityHistory';
import { panelBeat } from './panelBeat';

const kColumnPx = 3;
const kPlotHeightPx = 64;

function draw(canvas: HTMLCanvasElement, history: ActivityHistory, nowMs: number) {
  const context = canvas.getContext('2d');
  if (!context) return;
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth;
  const height = kPlotHeightPx;
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);

  const columns = history.columns(nowMs, Math.max(1, Math.floor(width / kColumnPx)));
  const busiest = Math.max(1, ...columns.map((column) => column.count));
  const top = 4;
  const usable = height - top - 2;

  // Activity: one bar per column, scaled to the busiest column in view.
  context.fillStyle = 'rgba(151, 203, 220, 0.35)';
  columns.forEach((column, index) => {
    if (column.count <= 0) return;
    const barHeight = Math.max(1, (column.count / busiest) * usable);
    context.fillRect(index * kColumnPx, height - barHeight, kColumnPx - 1, barHeight);
  });

  // Levels: step lines over the bars, their top the track's highest level.
  // The level asked for (dashed) runs ahead of the one heard while a change
  // waits for its beat, bar or cycle.
  const stepLine = (levelOf: (column: ActivityColumn) => number | null) => {
    context.beginPath();
    let drawing = false;
    columns.forEach((column, index) => {
      const level = levelOf(column);
      if (level === null) {
        drawing = false;
        return;
      }
      const span = Math.max(1, column.maxLevel - 1);
      const y = height - 1 - (Math.min(level, span) / span) * usable;
      const x = index * kColumnPx;
      if (!drawing) context.moveTo(x, y);
      else context.lineTo(x, y);
      context.lineTo(x + kColumnPx, y);
      drawing = true;
    });
    context.stroke();
  };
  context.lineJoin = 'round';
  context.strokeStyle = 'rgba(255, 255, 255, 0.6)';
  context.lineWidth = 1;
  context.setLineDash([3, 3]);
  stepLine((column) => column.requestedLevel);
  context.setLineDash([]);
  context.strokeStyle = 'rgba(255, 214, 102, 0.95)';
  context.lineWidth = 2;
  stepLine((column) => column.level);

  const latest = history.latest();
  canvas.dataset.samples = String(history.size());
  canvas.dataset.level = latest ? String(latest.heardLevel ?? latest.level) : '';
  canvas.dataset.requestedLevel = latest ? String(latest.level) : '';
}

// The last few minutes of activity the back end counted per tick (bars) and
// the level it chose (line), so a listener sees what moved the music.
// It draws on the panel's beat, and only after reports came in: at most once
// a second, in the same frame as the countdown, and not at all while the
// window is hidden (the beat stops; its first beat after draws what came in).
export function ActivityPlot() {
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    if (!isBridgeAvailable()) return;
    const history = new ActivityHistory();
    let leaveBeat: (() => void) | undefined;
    const redraw = () => {
      leaveBeat?.();
      leaveBeat = undefined;
      if (canvas.current) draw(canvas.current, history, performance.now());
    };
    const unsubscribe = on('activityUpdate', (value) => {
      const update = parseActivityUpdate(value);
      if (!update) return;
      history.push(update, performance.now());
      leaveBeat ??= panelBeat.subscribe(redraw);
    });
    return () => {
      unsubscribe();
      leaveBeat?.();
    };
  }, []);

  return (
    <figure className="activity-plot">
      <canvas
        ref={canvas}
        className="activity-plot__canvas"
        height={kPlotHeightPx}
        role="img"
        aria-label="Activity and level over the last three minutes"
      />
      <figcaption className="activity-plot__legend">
        <span className="activity-plot__key activity-plot__key--activity">Activity</span>
        <span className="activity-plot__key activity-plot__key--level">Level</span>
        <span className="activity-plot__key activity-plot__key--requested">Requested</span>
      </figcaption>
    </figure>
  );
}
