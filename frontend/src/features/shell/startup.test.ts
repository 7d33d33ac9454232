import { describe, expect, it, vi } from 'vitest';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { fakeServer } from '../../test/fakeServer';
import { makeTestStore } from '../../test/renderWithProviders';
import { startMainScreen } from './startup';

describe('main screen start-up', () => {
  it.each([
    ['darwin', false, true],
    ['darwin', true, false],
    ['linux', false, false],
  ])('on %s with accessibility permission %s opens its dialog: %s', async (platform, isGranted, opens) => {
    installHost(standardAnswers({ CheckAccessibilityPermission: () => ({ isGranted, platform }) }));
    fakeServer({});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('accessToken', 'token');
    const store = makeTestStore();
    await store.dispatch(startMainScreen());
    expect(store.getState().UI.showAccessibilityModal).toBe(opens);
  });
});
