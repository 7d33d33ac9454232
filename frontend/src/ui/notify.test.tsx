import { describe, expect, it } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import { Toasts } from './Toasts';
import { downloadNotice, notify } from './notify';

describe('notify', () => {
  it('changes the shown toast with the same id instead of adding one', async () => {
    render(<Toasts />);
    act(() => void notify('info', 'Starting download for "Song"...', { id: 'download-1', autoClose: false }));
    expect(await screen.findByText('Starting download for "Song"...')).toBeTruthy();
    act(() => void notify('info', 'Downloading "Song": 40%', { id: 'download-1' }));
    expect(await screen.findByText('Downloading "Song": 40%')).toBeTruthy();
    act(() => void notify('success', 'Downloaded "Song" successfully!', { id: 'download-1', autoClose: 3000 }));
    await waitFor(() => expect(screen.queryByText('Downloading "Song": 40%')).toBeNull());
    expect(screen.getAllByRole('alert')).toHaveLength(1);
    expect(screen.getByText('Downloaded "Song" successfully!')).toBeTruthy();
  });

  it("follows one track's download in one toast, from its start through its percentage to its end", async () => {
    render(<Toasts />);
    let notice = downloadNotice('7', 'Rain');
    expect(await screen.findByText('Downloading "Rain"…')).toBeTruthy();
    act(() => notice.progress(39.6));
    expect(await screen.findByText('Downloading "Rain"… 40%')).toBeTruthy();
    act(() => notice.progress(100));
    expect(await screen.findByText('Downloading "Rain"… 100%')).toBeTruthy();
    act(() => notice.done());
    const done = await screen.findByText('Downloaded "Rain"');
    expect(done.closest('.Toastify__toast')?.className).toMatch(/Toastify__toast--success/);
    expect(screen.getAllByRole('alert')).toHaveLength(1);

    // Another track's download has a toast of its own; a failure ends it.
    act(() => void (notice = downloadNotice('8', 'Snow')));
    act(() => notice.failed('Failed to download "Snow": disk full'));
    expect(await screen.findByText('Failed to download "Snow": disk full')).toBeTruthy();
    expect(screen.getAllByRole('alert')).toHaveLength(2);
  });

  it('a loading toast becomes an ordinary one when changed', async () => {
    render(<Toasts />);
    act(() => void notify('loading', 'Uploading...', { id: 'upload' }));
    const spinning = await screen.findByText('Uploading...');
    expect(spinning.closest('.Toastify__toast')?.querySelector('.Toastify__spinner')).not.toBeNull();
    act(() => void notify('error', 'Upload failed', { id: 'upload' }));
    const changed = await screen.findByText('Upload failed');
    expect(changed.closest('.Toastify__toast')?.className).toMatch(/Toastify__toast--error/);
    expect(changed.closest('.Toastify__toast')?.querySelector('.Toastify__spinner')).toBeNull();
  });
});
