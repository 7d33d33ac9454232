import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { setReportedAddresses } from '../../api/baseUrl';
import { installHost, standardAnswers } from '../../test/fakeHost';
import { renderWithProviders } from '../../test/renderWithProviders';
import { kTermsLoadLimitMs, kTermsNotLoaded, TermsDialog } from './TermsDialog';

const kTermsPage = 'http://site.test/terms_and_privacy/';

function showTerms(online = true) {
  setReportedAddresses({ serverURL: 'http://api.test', termsURL: 'http://site.test/' });
  const host = installHost(standardAnswers({ CheckInternetConnection: () => online }));
  renderWithProviders(<TermsDialog open onClose={() => {}} />);
  return host;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('terms dialog', () => {
  it('offline, says the terms could not be loaded and opens them in the browser from a link', async () => {
    const host = showTerms(false);
    expect(await screen.findByText(kTermsNotLoaded)).toBeTruthy();
    expect(screen.queryByTitle('Terms and Privacy Policy')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: kTermsPage }));
    expect(host.callsOf('OpenURL')).toEqual([[kTermsPage]]);
  });

  it('gives up on a page that has not loaded in time', async () => {
    vi.useFakeTimers();
    showTerms();
    await act(() => vi.advanceTimersByTimeAsync(kTermsLoadLimitMs - 1));
    expect(screen.queryByText(kTermsNotLoaded)).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByText(kTermsNotLoaded)).toBeTruthy();
  });

  it('a page that loaded stays', async () => {
    vi.useFakeTimers();
    showTerms();
    fireEvent.load(screen.getByTitle('Terms and Privacy Policy'));
    await act(() => vi.advanceTimersByTimeAsync(kTermsLoadLimitMs * 2));
    expect(screen.queryByText(kTermsNotLoaded)).toBeNull();
    expect(screen.getByTitle('Terms and Privacy Policy').getAttribute('src')).toBe(kTermsPage);
  });
});
