import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { ConversionsDialog, kDataFolderNotOpened } from './ConversionsDialog';
import { failureMessage } from './conversionThunks';
import { kUploadExplanation } from './UploadDialog';
import { initialPlayerState, setIsConversionsModalOpen } from '../player/playerSlice';
import { initialConversionState, type Conversion, type ConversionState } from './conversionSlice';
import { Toasts } from '../../ui/Toasts';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { fakeServer, type Reply, type SentRequest } from '../../test/fakeServer';
import { renderWithProviders } from '../../test/renderWithProviders';

const kHour = 3600_000;
const ago = (hours: number) => new Date(Date.now() - hours * kHour).toISOString();

function conversion(id: string, status: Conversion['status'], fields: Partial<Conversion> = {}): Conversion {
  return { id, status, track_name: `Song ${id}`, track_author: 'Ann', track_genre: 'Pop', created_at: ago(1), ...fields };
}

interface Setup {
  listing?: () => Conversion[];
  exists?: Record<string, boolean>;
  routes?: Record<string, (request: SentRequest) => Reply>;
  host?: Record<string, (...args: unknown[]) => unknown>;
  conversion?: Partial<ConversionState>;
}

function openDialog({ listing = () => [], exists = {}, routes = {}, host = {}, conversion: held = {} }: Setup = {}) {
  localStorage.setItem('accessToken', 'tok');
  const server = fakeServer({ 'GET /api/zevravault/conversions': () => ({ body: { conversions: listing() } }), ...routes });
  const fake = installHost(
    standardAnswers({
      CheckZevraFilesExist: (ids) => Object.fromEntries((ids as string[]).map((id) => [id, exists[id] === true])),
      GetPlaylist: () => ({ items: [], error: null }),
      ...host,
    }),
  );
  const view = renderWithProviders(
    <>
      <ConversionsDialog />
      <Toasts />
    </>,
    {
      player: { ...initialPlayerState, isConversionsModalOpen: true },
      conversion: { ...initialConversionState, ...held },
    },
  );
  return { ...view, server, host: fake, listings: () => server.requests.filter((entry) => entry.method === 'GET').length };
}

function row(name: string) {
  return screen.getByRole('cell', { name }).closest('tr') as HTMLElement;
}

describe('Conversions dialog', () => {
  it('lists conversions with their badges and actions, hiding failures older than a day', async () => {
    openDialog({
      listing: () => [
        conversion('ok', 'SUCCESS', { download_url: 'http://store/ok' }),
        conversion('here', 'SUCCESS', { download_url: 'http://store/here' }),
        conversion('nourl', 'SUCCESS'),
        conversion('run', 'PROCESSING'),
        conversion('bad', 'FAILED', { errorMessage: 'No beat found' }),
        conversion('stale', 'FAILED', { created_at: ago(25) }),
      ],
      exists: { here: true },
    });
    expect(await screen.findByRole('cell', { name: 'Song ok' })).toBeTruthy();
    expect(screen.queryByText('Song stale')).toBeNull();
    expect(within(row('Song bad')).getByText('No beat found')).toBeTruthy();
    expect(within(row('Song run')).getByText(/Processing/)).toBeTruthy();
    expect(within(row('Song run')).queryByRole('button', { name: 'Download' })).toBeNull();
    expect(within(row('Song ok')).getByRole('button', { name: 'Download' })).toHaveProperty('disabled', false);
    expect(within(row('Song nourl')).getByRole('button', { name: 'Download' })).toHaveProperty('disabled', true);
    await waitFor(() => expect(within(row('Song here')).getByRole('button', { name: 'Upload' })).toBeTruthy());
    expect(within(row('Song here')).queryByRole('button', { name: 'Download' })).toBeNull();
  });

  it('says so when there are none', async () => {
    openDialog();
    expect(await screen.findByText('No conversions found')).toBeTruthy();
    expect(screen.getByText('Try converting a track from local audio or YouTube')).toBeTruthy();
  });

  it('a default submit sends the parts in order with "Pop", bars "8" and no tempo factor, then polls', async () => {
    let running: Conversion[] = [];
    const { server, store } = openDialog({
      listing: () => running,
      routes: {
        'POST /api/zevravault/convert': () => {
          running = [conversion('new', 'QUEUED')];
          return { body: running[0] };
        },
      },
    });
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: '+ Create New Conversion' }));
    const song = new File(['ID3'], 'song.mp3', { type: 'audio/mpeg' });
    await user.upload(screen.getByLabelText('Audio File *'), song);
    expect(screen.getByText('song.mp3')).toBeTruthy();
    await user.type(screen.getByLabelText('Track Name *'), 'My Song');
    await user.type(screen.getByLabelText('Author *'), 'Me');
    await user.click(screen.getByRole('button', { name: 'Start Conversion' }));

    expect(await screen.findByText('Conversion started successfully')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('heading', { name: 'Create New Conversion' })).toBeNull());
    const sent = server.requests.find((entry) => entry.method === 'POST')?.body as FormData;
    expect([...sent.entries()].map(([name, value]) => [name, value instanceof File ? value.name : value])).toEqual([
      ['audio', 'song.mp3'],
      ['track_name', 'My Song'],
      ['track_author', 'Me'],
      ['track_genre', 'Pop'],
      ['is_ai_generated', 'false'],
      ['bars', '8'],
    ]);
    expect(store.getState().conversion.pollingActive).toBe(true);
    expect(await screen.findByRole('cell', { name: 'Song new' })).toBeTruthy();
  });

  it('refuses to send an incomplete form, and keeps the form open with the server reason on failure', async () => {
    const { server } = openDialog({
      routes: { 'POST /api/zevravault/convert': () => ({ status: 400, body: { Msg: 'bars must be 4, 8, 16 or 32' } }) },
    });
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: '+ Create New Conversion' }));
    await user.type(screen.getByLabelText('Track Name *'), 'My Song');
    await user.click(screen.getByRole('button', { name: 'Start Conversion' }));
    expect(await screen.findByText('Please fill in all required fields')).toBeTruthy();
    expect(server.requests.some((entry) => entry.method === 'POST')).toBe(false);

    await user.upload(screen.getByLabelText('Audio File *'), new File(['ID3'], 'song.mp3', { type: 'audio/mpeg' }));
    await user.type(screen.getByLabelText('Author *'), 'Me');
    await user.click(screen.getByRole('button', { name: 'Start Conversion' }));
    expect(await screen.findByText('bars must be 4, 8, 16 or 32')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Create New Conversion' })).toBeTruthy();
  });

  it('refuses a WAV file dropped as audio and keeps no file', async () => {
    openDialog();
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: '+ Create New Conversion' }));
    const zone = screen.getByText('Click to select MP3 file or drag and drop').closest('.drop-zone') as HTMLElement;
    fireEvent.drop(zone, { dataTransfer: { files: [new File(['RIFF'], 'song.wav', { type: 'audio/wav' })] } });
    expect(await screen.findByText('Please select an MP3 file')).toBeTruthy();
    expect(screen.queryByText('song.wav')).toBeNull();
    expect(screen.getByText('MP3 files only')).toBeTruthy();
  });

  it('retries from the row menu: "None" sends only the id, a factor sends it too', async () => {
    const { server } = openDialog({
      listing: () => [conversion('f', 'FAILED', { errorMessage: 'Tempo out of range' })],
      routes: { 'POST /api/zevravault/convert/retry': () => ({ body: conversion('f', 'QUEUED') }) },
    });
    const user = userEvent.setup();
    const retries = () => server.requests.filter((entry) => entry.url.endsWith('/convert/retry')).map((entry) => entry.body);
    for (const choice of ['None (Auto-detect BPM)', '0.5x - Track playing 2x too fast? Use this']) {
      await user.click(await screen.findByRole('button', { name: 'More options' }));
      await user.click(await screen.findByRole('menuitem', { name: 'Retry with BPM Adjustment' }));
      expect(await screen.findByRole('heading', { name: 'Retry Conversion with BPM Adjustment' })).toBeTruthy();
      await user.selectOptions(screen.getByLabelText('Select BPM Factor:'), choice);
      await user.click(screen.getByRole('button', { name: 'Retry Conversion' }));
      await waitFor(() => expect(screen.queryByRole('heading', { name: 'Retry Conversion with BPM Adjustment' })).toBeNull());
    }
    expect(retries()).toEqual([{ conversion_id: 'f' }, { conversion_id: 'f', bpm_factor: 0.5 }]);
  });

  it('polling stops one period after the last running conversion finishes, with the completion toast', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let listing = [conversion('a', 'PROCESSING'), conversion('b', 'QUEUED')];
    const { store, listings } = openDialog({ listing: () => listing, conversion: { pollingActive: true } });
    await screen.findByRole('cell', { name: 'Song a' });
    expect(listings()).toBe(1);

    listing = [conversion('a', 'SUCCESS'), conversion('b', 'FAILED')];
    await act(() => vi.advanceTimersByTimeAsync(5000));
    await waitFor(() => expect(store.getState().conversion.conversions.every((entry) => !['PROCESSING', 'QUEUED'].includes(entry.status))).toBe(true));
    // The check at that tick saw what was held before its fetch answered.
    expect(store.getState().conversion.pollingActive).toBe(true);
    expect(screen.queryByText('All conversions completed!')).toBeNull();

    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(store.getState().conversion.pollingActive).toBe(false);
    expect(await screen.findByText('All conversions completed!')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(20000));
    expect(listings()).toBe(3);
  });

  it('fetches the conversions again before downloading with addresses that may have expired, and uses the fresh one', async () => {
    for (const { minutesLater, refetched } of [
      { minutesLater: 14.5, refetched: true },
      { minutesLater: 2, refetched: false },
    ]) {
      vi.useFakeTimers({ now: Date.now(), toFake: ['Date'] });
      let signing = 0;
      const { listings, host, unmount } = openDialog({
        listing: () => [conversion('s', 'SUCCESS', { download_url: `http://store/s?sig=${++signing}` })],
        host: { DownloadZevraFile: (_url, name) => `/home/me/.sonavell/${String(name)}` },
      });
      await screen.findByRole('cell', { name: 'Song s' });
      expect(listings()).toBe(1);
      vi.setSystemTime(Date.now() + minutesLater * 60_000);
      await userEvent.click(within(row('Song s')).getByRole('button', { name: 'Download' }));
      expect(await screen.findByText('File downloaded to /home/me/.sonavell/s.zevra')).toBeTruthy();
      expect([minutesLater, listings()]).toEqual([minutesLater, refetched ? 2 : 1]);
      expect(host.callsOf('DownloadZevraFile')).toEqual([[`http://store/s?sig=${refetched ? 2 : 1}`, 's.zevra']]);
      await waitFor(() => expect(within(row('Song s')).getByRole('button', { name: 'Upload' })).toBeTruthy());
      unmount();
      vi.useRealTimers();
    }
  });

  it('plays a finished conversion through the list controller, downloading it first, and stops it', async () => {
    const finished = conversion('s', 'SUCCESS', {
      download_url: 'http://store/s?sig=1',
      fileNamesSorted: [['drums.ogg'], ['bass.ogg']],
      tempo: 120,
    });
    const { host, store } = openDialog({
      listing: () => [finished],
      host: {
        DownloadZevraFile: (_url, name) => `/data/${String(name)}`,
        Play: () => undefined,
        Stop: () => undefined,
      },
    });
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: 'Play' }));
    expect(await screen.findByText('Downloading "Song s"...')).toBeTruthy();
    await waitFor(() => expect(host.callsOf('Play').map((args) => args[0])).toEqual(['s']));
    expect(host.callsOf('DownloadZevraFile')).toEqual([['http://store/s?sig=1', 's.zevra']]);
    expect(store.getState().player).toMatchObject({ isPlaying: true, playingTrackId: 's', maxLevel: 2 });
    expect(store.getState().player.currentTrack).toMatchObject({ trackId: 's', trackName: 'Song s', downloaded: true });

    await user.click(await screen.findByRole('button', { name: 'Stop' }));
    await waitFor(() => expect(host.callsOf('Stop')).toHaveLength(1));
    expect(store.getState().player.isPlaying).toBe(false);
    expect(host.callsOf('DownloadZevraFile')).toHaveLength(1);
  });

  it('does not play a conversion whose download failed', async () => {
    const { host } = openDialog({
      listing: () => [conversion('s', 'SUCCESS', { download_url: 'http://store/s', fileNamesSorted: [['a.ogg']] })],
      host: {
        DownloadZevraFile: () => {
          throw new Error('bad status: 403 Forbidden');
        },
        Play: () => undefined,
      },
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Play' }));
    expect(await screen.findByText('Failed to download file')).toBeTruthy();
    expect(host.callsOf('Play')).toEqual([]);
  });

  it('says so when the desktop could not open the data folder', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host } = openDialog({
      host: {
        OpenZevraFolder: () => {
          throw new Error('no application handles folders');
        },
      },
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Open Data Folder' }));
    expect(await screen.findByText(`${kDataFolderNotOpened}: no application handles folders`)).toBeTruthy();
    expect(host.callsOf('OpenZevraFolder')).toHaveLength(1);
  });

  it('uploads a package from the data folder with the token once confirmed, and reports the failure text', async () => {
    let refuse = false;
    const { host, listings } = openDialog({
      listing: () => [conversion('here', 'SUCCESS', { download_url: 'http://store/here' })],
      exists: { here: true },
      host: {
        UploadZevraFile: () => {
          if (refuse) throw new Error('A track with this id already exists');
        },
      },
    });
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: 'Upload' }));
    const asked = await screen.findByRole('dialog', { name: 'Publish to the catalogue?' });
    expect(within(asked).getByText(kUploadExplanation)).toBeTruthy();
    await user.click(within(asked).getByRole('button', { name: 'Cancel' }));
    expect(host.callsOf('UploadZevraFile')).toEqual([]);

    await user.click(screen.getByRole('button', { name: 'Upload' }));
    await user.click(await screen.findByRole('button', { name: 'Upload and publish' }));
    expect(await screen.findByText('File uploaded successfully!')).toBeTruthy();
    expect(host.callsOf('UploadZevraFile')).toEqual([['here', 'tok']]);
    await waitFor(() => expect(listings()).toBe(2));

    refuse = true;
    await user.click(await screen.findByRole('button', { name: 'Upload' }));
    await user.click(await screen.findByRole('button', { name: 'Upload and publish' }));
    expect(await screen.findByText('A track with this id already exists')).toBeTruthy();
  });
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((ok) => (resolve = ok));
  return { promise, resolve };
}

describe('Conversions polling', () => {
  it('stops when the dialog closes and, while one runs, starts again on reopening: one listing, then every 5 s', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { store, listings } = openDialog({ listing: () => [conversion('a', 'PROCESSING')] });
    await screen.findByRole('cell', { name: 'Song a' });
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(listings()).toBe(2);
    act(() => void store.dispatch(setIsConversionsModalOpen(false)));
    await act(() => vi.advanceTimersByTimeAsync(20000));
    expect(listings()).toBe(2);
    act(() => void store.dispatch(setIsConversionsModalOpen(true)));
    await screen.findByRole('cell', { name: 'Song a' });
    expect(listings()).toBe(3);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(listings()).toBe(4);
  });

  it('never starts a poll while the last fetch is unanswered, and a late answer never rolls a status back', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let status: Conversion['status'] = 'PROCESSING';
    const held: (() => void)[] = [];
    let hold = false;
    const { store, server } = openDialog({
      conversion: { pollingActive: true },
      routes: {
        'GET /api/zevravault/conversions': () => {
          const reply = { body: { conversions: [conversion('a', status)] } };
          if (!hold) return reply;
          const gate = deferred<void>();
          held.push(() => gate.resolve());
          return gate.promise.then(() => reply) as unknown as Reply;
        },
      },
    });
    await screen.findByRole('cell', { name: 'Song a' });
    hold = true;
    await act(() => vi.advanceTimersByTimeAsync(5000));
    await act(() => vi.advanceTimersByTimeAsync(15000));
    // One quiet fetch on its way, no second one behind it.
    expect(held).toHaveLength(1);

    hold = false;
    status = 'SUCCESS';
    await userEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() => expect(store.getState().conversion.conversions[0].status).toBe('SUCCESS'));
    // The quiet fetch asked before the refresh answers PROCESSING, late.
    held[0]();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(store.getState().conversion.conversions[0].status).toBe('SUCCESS');
    expect(server.requests.filter((entry) => entry.method === 'GET')).toHaveLength(3);
  });

  it.each([
    [{ message: 'File too long', Msg: 'other' }, 'File too long'],
    [{ Msg: 'bars must be 4, 8, 16 or 32' }, 'bars must be 4, 8, 16 or 32'],
    [{}, 'Failed to submit conversion'],
  ])('a refused conversion with %o reads "%s"', (data, text) => {
    expect(failureMessage(data, 'Failed to submit conversion')).toBe(text);
  });
});

describe('Conversions downloads', () => {
  it('Download ignores a second click while the first is on its way', async () => {
    let release: (path: string) => void = () => {};
    const { host } = openDialog({
      listing: () => [conversion('ok', 'SUCCESS', { download_url: 'http://store/ok' })],
      host: { DownloadZevraFile: () => new Promise<string>((resolve) => (release = resolve)) },
    });
    await userEvent.dblClick(await screen.findByRole('button', { name: 'Download' }));
    release('/home/me/ok.zevra');
    await waitFor(() => expect(host.callsOf('DownloadZevraFile')).toHaveLength(1));
    expect(host.callsOf('DownloadZevraFile')).toHaveLength(1);
  });
});
