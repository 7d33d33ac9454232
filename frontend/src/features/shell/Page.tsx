import { useEffect } from 'react';
import { useAppSelector } from '../../app/hooks';
import { installSetStore } from '../../bridge/bridge';
import { LoginPage } from '../auth/LoginPage';
import { RegisterPage } from '../auth/RegisterPage';
import { useNowPlayingReport } from '../player/mediaControls';
import { Background } from './Background';
import { CrashDialog } from './CrashDialog';
import { MainScreen } from './MainScreen';
import { RenderFailureBoundary } from './RenderFailureBoundary';
import { selectCurrentPage } from './selectors';
import { Toasts } from '../../ui/Toasts';
import './shell.css';

function CurrentPage() {
  const page = useAppSelector(selectCurrentPage);
  if (page === 'login') return <LoginPage />;
  if (page === 'register') return <RegisterPage />;
  return <MainScreen />;
}

// The whole page: background, the current page, the crash dialog and toasts.
export function Page() {
  useEffect(installSetStore, []);
  useNowPlayingReport();
  return (
    <>
      <Background />
      <RenderFailureBoundary>
        <CurrentPage />
      </RenderFailureBoundary>
      <CrashDialog />
      <Toasts />
    </>
  );
}
