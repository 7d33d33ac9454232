import { describe, expect, it } from 'vitest';
import { act } from '@testing-library/react';
import { defaultBackgroundSrc } from '../../assets/images';
import { renderWithProviders } from '../../test/renderWithProviders';
import { setCurrentPage } from '../../ui/pageSlice';
import { setTrackWithColors } from '../player/playerSlice';
import { Background } from './Background';

const picture = () => (document.querySelector('.page-background') as HTMLElement).style.backgroundImage;
const root = document.documentElement;

describe('the look behind the page', () => {
  it('the sign-in and registration pages show the default look, not the last cover', () => {
    const { store } = renderWithProviders(<Background />);
    act(() => {
      store.dispatch(setTrackWithColors({ colorData: { rgb: [255, 255, 0], rgbString: 'rgb(255, 255, 0)' }, backgroundSrc: 'cover.png' }));
    });
    expect(picture()).toContain('cover.png');
    expect(root.style.getPropertyValue('--panel-glass')).not.toBe('');

    for (const page of ['login', 'register']) {
      act(() => {
        store.dispatch(setCurrentPage('index'));
      });
      act(() => {
        store.dispatch(setCurrentPage(page));
      });
      expect(picture()).toContain(defaultBackgroundSrc);
      expect(root.style.getPropertyValue('--primary-color')).toBe('');
      expect(root.style.getPropertyValue('--panel-glass')).toBe('');
      expect(document.body.style.backgroundColor).toBe('rgb(19, 16, 26)');
      root.style.setProperty('--panel-glass', 'rgba(0, 0, 0, 0.9)');
    }
  });
});
