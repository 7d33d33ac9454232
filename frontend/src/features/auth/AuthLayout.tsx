import type { ReactNode } from 'react';
import { logoSrc } from '../../assets/images';
import { PlainTopBar } from '../../ui/PlainTopBar';
import { ScrollArea } from '../../ui/ScrollArea';
import './auth.css';

// The sign-in and registration pages' frame: plain top bar and a centred card.
export function AuthLayout({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="auth-page">
      <PlainTopBar />
      <ScrollArea className="auth-page__scroll">
        <section className="auth-card" aria-labelledby="auth-title">
          <img className="auth-card__logo" src={logoSrc} alt="Sonavell Logo" width={200} height={200} />
          <h1 id="auth-title" className="auth-card__title">
            {title}
          </h1>
          {children}
        </section>
      </ScrollArea>
    </div>
  );
}
