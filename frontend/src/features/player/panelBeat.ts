// One clock for everything on the NOW PLAYING panel that changes with time
// (the countdown's text, the activity plot). Without a graphics card every
// change the page shows costs a redraw paid by the processor; changing both
// on one beat makes one redraw a second instead of one for each. While the
// window is hidden the beat stops, and it beats once as soon as the window
// shows again, so what was missed is drawn at once.

export const kPanelBeatMs = 1000;

export type BeatListener = () => void;

export class PanelBeat {
  private listeners = new Set<BeatListener>();
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(private periodMs = kPanelBeatMs) {}

  // Calls `listener` on every beat until the returned function is called.
  // The clock runs only while someone listens and the window shows.
  subscribe(listener: BeatListener): () => void {
    this.listeners.add(listener);
    if (this.listeners.size === 1) {
      document.addEventListener('visibilitychange', this.onVisibilityChange);
      this.startClock();
    }
    return () => {
      if (!this.listeners.delete(listener) || this.listeners.size > 0) return;
      document.removeEventListener('visibilitychange', this.onVisibilityChange);
      this.stopClock();
    };
  }

  private beat = () => {
    // A listener may subscribe or leave while the beat runs.
    for (const listener of [...this.listeners]) listener();
  };

  private onVisibilityChange = () => {
    if (document.visibilityState === 'hidden') {
      this.stopClock();
    } else if (this.timer === undefined) {
      this.beat();
      if (this.listeners.size > 0) this.startClock();
    }
  };

  private startClock() {
    if (this.timer === undefined && document.visibilityState !== 'hidden')
      this.timer = setInterval(this.beat, this.periodMs);
  }

  private stopClock() {
    clearInterval(this.timer);
    this.timer = undefined;
  }
}

// The page's one beat: the auto-play countdown and the plot share it.
export const panelBeat = new PanelBeat();
