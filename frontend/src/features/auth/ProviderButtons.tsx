import { useEffect, useRef, useState } from 'react';
import { TimeLimitError, withinTimeLimit } from '../../bridge/timeLimit';
import { useInFlight } from '../../ui/useInFlight';
import { openProviderSignIn, providerSignInUnavailable, type Provider } from './providers';
import { kBridgeTimeLimitMs } from './session';

export const kTermsHintMs = 3000;
export const kTermsHint = 'Please accept the terms and privacy policy first';
export const kProviderSignInTimedOut = 'The sign-in could not be started: the program did not answer in time. Please try again.';
export const kBrowserNotOpened = 'The sign-in page could not be opened in the browser';

// Whether the sign-in can come back, then the provider's page in the
// browser: what the button waits for. Answers why it could not start, or
// null once the browser has the page.
async function startProviderSignIn(provider: Provider): Promise<string | null> {
  const unavailable = await providerSignInUnavailable();
  if (unavailable) return unavailable;
  try {
    await openProviderSignIn(provider);
  } catch (reason) {
    console.error(`opening the ${provider} sign-in failed:`, reason);
    return reason instanceof Error && reason.message ? `${kBrowserNotOpened}: ${reason.message}` : kBrowserNotOpened;
  }
  return null;
}

const kProviders: { id: Provider; label: string; glyph: string }[] = [
  { id: 'google', label: 'Login with Google', glyph: 'G' },
  { id: 'facebook', label: 'Login with Facebook', glyph: 'f' },
];

// The two provider buttons. On the registration page they stay dimmed until
// the terms are accepted; a press then only shows a hint above the button.
export function ProviderButtons({ enabled = true }: { enabled?: boolean }) {
  const [hintFor, setHintFor] = useState<Provider | null>(null);
  const [problem, setProblem] = useState<{ provider: Provider; reason: string } | null>(null);
  const [starting, setStarting] = useState<Provider | null>(null);
  const startingOne = useInFlight();
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const press = (provider: Provider) => {
    if (!enabled) {
      setHintFor(provider);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setHintFor(null), kTermsHintMs);
      return;
    }
    void startingOne.run(async () => {
      setStarting(provider);
      setProblem(null);
      try {
        const reason = await withinTimeLimit(startProviderSignIn(provider), kBridgeTimeLimitMs, 'Provider sign-in');
        if (reason) setProblem({ provider, reason });
      } catch (reason) {
        console.error(`starting the ${provider} sign-in failed:`, reason);
        setProblem({ provider, reason: reason instanceof TimeLimitError ? kProviderSignInTimedOut : String(reason) });
      } finally {
        setStarting(null);
      }
    });
  };

  return (
    <div className="provider-buttons">
      {kProviders.map((provider) => (
        <div key={provider.id} className="provider-buttons__slot">
          {hintFor === provider.id && (
            <div className="terms-hint" role="alert">
              {kTermsHint}
            </div>
          )}
          {hintFor !== provider.id && problem?.provider === provider.id && (
            <div className="terms-hint" role="alert">
              {problem.reason}
            </div>
          )}
          <button
            type="button"
            className={`provider-button provider-button--${provider.id} ${enabled ? '' : 'is-dimmed'}`}
            aria-disabled={!enabled || starting !== null}
            aria-busy={starting === provider.id}
            onClick={() => press(provider.id)}
          >
            <span className="provider-button__icon" aria-hidden="true">
              {provider.glyph}
            </span>
            <span className="provider-button__label">{provider.label}</span>
          </button>
        </div>
      ))}
    </div>
  );
}
