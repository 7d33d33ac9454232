import { useEffect, useRef, useState } from 'react';
import { openProviderSignIn, providerSignInUnavailable, type Provider } from './providers';

export const kTermsHintMs = 3000;
export const kTermsHint = 'Please accept the terms and privacy policy first';

const kProviders: { id: Provider; label: string; glyph: string }[] = [
  { id: 'google', label: 'Login with Google', glyph: 'G' },
  { id: 'facebook', label: 'Login with Facebook', glyph: 'f' },
];

// The two provider buttons. On the registration page they stay dimmed until
// the terms are accepted; a press then only shows a hint above the button.
export function ProviderButtons({ enabled = true }: { enabled?: boolean }) {
  const [hintFor, setHintFor] = useState<Provider | null>(null);
  const [unavailable, setUnavailable] = useState<{ provider: Provider; reason: string } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const press = (provider: Provider) => {
    if (!enabled) {
      setHintFor(provider);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setHintFor(null), kTermsHintMs);
      return;
    }
    void (async () => {
      const reason = await providerSignInUnavailable();
      if (reason) setUnavailable({ provider, reason });
      else void openProviderSignIn(provider);
    })();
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
          {hintFor !== provider.id && unavailable?.provider === provider.id && (
            <div className="terms-hint" role="alert">
              {unavailable.reason}
            </div>
          )}
          <button
            type="button"
            className={`provider-button provider-button--${provider.id} ${enabled ? '' : 'is-dimmed'}`}
            aria-disabled={!enabled}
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
