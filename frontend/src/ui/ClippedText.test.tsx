import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { ClippedText } from './ClippedText';

describe('clipped text', () => {
  it('keeps a long name on one clipped line and shows the whole of it in a tooltip', async () => {
    const name = 'A playlist name that is sixty characters long, give or take.';
    render(
      <div style={{ width: 200 }}>
        <ClippedText className="entry-title" text={name} />
      </div>,
    );
    const shown = screen.getByText(name);
    expect(shown.className).toBe('clipped-text entry-title');
    expect(screen.queryByRole('tooltip')).toBeNull();
    await userEvent.hover(shown);
    expect((await screen.findByRole('tooltip')).textContent).toBe(name);
  });
});
