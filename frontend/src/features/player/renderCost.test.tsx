import { Profiler, type ReactNode } from 'react';
import { act } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';
import { SensitivityTab } from '../settings/SensitivityTab';
import { PlayerPanel } from './PlayerPanel';
import { initialPlayerState } from './playerSlice';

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
