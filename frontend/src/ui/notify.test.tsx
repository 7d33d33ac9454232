import { describe, expect, it } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import { Toasts } from './Toasts';
import { notify } from './notify';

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
