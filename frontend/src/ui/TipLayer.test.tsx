import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TipLayer, kTipDelayMs } from './TipLayer';

function Rows() {
  const list = useRef<HTMLDivElement>(null);
  return (
    <>
      <input aria-label="Search" />
      <div ref={list}>
        <p>Song 1</p>
        <button type="button" aria-label="Add to playlist" data-tip="Add to playlist">
          <svg aria-hidden="true" />
        </button>
        <span role="img" aria-label="This track is downloaded" data-tip="This track is downloaded" />
      </div>
      <TipLayer container={list} />
    </>
  );
}

const tip = () => screen.queryByRole('tooltip')?.textContent ?? null;

describe('TipLayer', () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
  afterEach(() => vi.useRealTimers());

  it('shows the text of the control the pointer rests on, follows it to the next and hides when it leaves', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<Rows />);
    await user.hover(screen.getByRole('button', { name: 'Add to playlist' }));
    await act(() => vi.advanceTimersByTimeAsync(kTipDelayMs - 100));
    expect(tip()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(tip()).toBe('Add to playlist');

    await user.hover(screen.getByRole('img', { name: 'This track is downloaded' }));
    expect(tip()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(kTipDelayMs + 50));
    expect(tip()).toBe('This track is downloaded');

    await user.hover(screen.getByText('Song 1'));
    await act(() => vi.advanceTimersByTimeAsync(kTipDelayMs + 50));
    expect(tip()).toBeNull();
  });

  it('shows at once when the keyboard reaches a control, and Escape or a click hides it', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<Rows />);
    await user.click(screen.getByLabelText('Search'));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Add to playlist' }));
    expect(tip()).toBe('Add to playlist');
    await user.keyboard('{Escape}');
    expect(tip()).toBeNull();

    await user.click(screen.getByLabelText('Search'));
    await user.click(screen.getByRole('button', { name: 'Add to playlist' }));
    expect(tip()).toBeNull();
  });
});
