import { Profiler, type ReactNode } from 'react';
import { act } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';
import { SensitivityTab } from '../settings/SensitivityTab';
import { PlayerPanel } from './PlayerPanel';
import { initialPlayerState } from './playerSlice';
import { trackTimeoutService } from './playbackServices';
import { updateTimeoutState } from './timeoutSlice';

// Commits per part of the page: a commit is React drawing that part again.
const commits = { gauge: 0, plot: 0, panel: 0, settings: 0 };
type Part = keyof typeof commits;

function Counted({ part, children }: { part: Part; children: ReactNode }) {
  return (
    <Profiler id={part} onRender={() => void ++commits[part]}>
      {children}
    </Profiler>
  );
}

vi.mock('./LevelGauge', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./LevelGauge')>();
  return {
    LevelGauge: () => (
      <Counted part="gauge">
        <actual.LevelGauge />
      </Counted>
    ),
  };
});

vi.mock('./ActivityPlot', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./ActivityPlot')>();
  return {
    ...actual,
    ActivityPlot: () => (
      <Counted part="plot">
        <actual.ActivityPlot />
      </Counted>
    ),
  };
});

function setup() {
  const host = installHost(
    standardAnswers({
      GetStatus: () => ({ isPlaying: true, currentTrackId: 'a' }),
      GetTrack: () => ({}),
      SetPlaybackSettings: () => null,
    }),
  );
  localStorage.setItem('accessToken', 'token');
  const track = {
    trackId: 'a',
    trackName: 'Song a',
    trackAuthor: 'Someone',
    fileNamesSorted: [['a.ogg'], ['b.ogg']],
    coverSrc: '',
    tempo: 120,
    signature: [4, 4],
    downloaded: true,
  };
  const rendered = renderWithProviders(
    <>
      <Counted part="panel">
        <PlayerPanel />
      </Counted>
      <Counted part="settings">
        <SensitivityTab />
      </Counted>
    </>,
    { player: { ...initialPlayerState, currentTrack: track, filteredPlaylist: [track], isPlaying: true, playingTrackId: 'a' } },
  );
  return { host, ...rendered };
}

function resetCounts() {
  for (const part of Object.keys(commits) as Part[]) commits[part] = 0;
}

describe('level reports', () => {
  it('draw nothing again while the level stays, and only the gauge when it changes', async () => {
    const { host } = setup();
    await act(async () => host.deliver('levelUpdate', { currentLevel: 1, maxLevel: 2 }));
    resetCounts();

    for (let i = 0; i < 50; ++i) {
      act(() => host.deliver('levelUpdate', { currentLevel: 1, maxLevel: 2 }));
      act(() => host.deliver('activityUpdate', { count: 3, level: 1, maxLevel: 2 }));
    }
    expect(commits).toEqual({ gauge: 0, plot: 0, panel: 0, settings: 0 });

    for (let i = 0; i < 10; ++i) act(() => host.deliver('levelUpdate', { currentLevel: i % 2, maxLevel: 2 }));
    expect(commits.gauge).toBe(10);
    expect(commits.plot).toBe(0);
    expect(commits.settings).toBe(0);
    // The panel commits only as far as its gauge does.
    expect(commits.panel).toBe(commits.gauge);
  });
});

// A 2D context that draws nothing: jsdom has none.
const kInertContext = new Proxy(
  {},
  {
    get: (target: Record<string | symbol, unknown>, key) => (key in target ? target[key] : () => {}),
    set: (target: Record<string | symbol, unknown>, key, value) => {
      target[key] = value;
      return true;
    },
  },
);

describe('the countdown and the plot', () => {
  it('change together, once a second, however often reports come', async () => {
    vi.useFakeTimers();
    let draws = 0;
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => {
      ++draws;
      return kInertContext as unknown as CanvasRenderingContext2D;
    });
    const { host, store } = setup();
    await act(async () => host.deliver('levelUpdate', { currentLevel: 1, maxLevel: 2 }));
    act(() => {
      store.dispatch(updateTimeoutState({ isActive: true, remainingTime: 60000 }));
      trackTimeoutService.start(
        60000,
        () => {},
        (remainingTime) => store.dispatch(updateTimeoutState({ isActive: true, remainingTime })),
      );
    });

    const countdown = () => document.querySelector('.timeout-display__countdown')?.textContent;
    const drawSteps: number[] = [];
    const countdownSteps: number[] = [];
    let shown = countdown();
    // Ten seconds of reports, ten a second, looked at every 100 ms.
    for (let step = 0; step < 100; ++step) {
      const drawn = draws;
      act(() => {
        host.deliver('levelUpdate', { currentLevel: 1, maxLevel: 2 });
        host.deliver('activityUpdate', { count: step % 7, level: 1, maxLevel: 2 });
        vi.advanceTimersByTime(100);
      });
      if (draws !== drawn) drawSteps.push(step);
      if (countdown() !== shown) countdownSteps.push(step);
      shown = countdown();
    }
    expect(shown).toBe('0:50');
    expect(countdownSteps).toHaveLength(10);
    expect(drawSteps.length).toBeGreaterThanOrEqual(9);
    // Never a draw of its own: each is in a step where the countdown changed.
    expect(drawSteps.filter((step) => !countdownSteps.includes(step))).toEqual([]);
    trackTimeoutService.clear();
  });
});
