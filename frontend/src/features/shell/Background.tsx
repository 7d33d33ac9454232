import { useEffect } from 'react';
import { useAppSelector } from '../../app/hooks';
import { defaultBackgroundSrc } from '../../assets/images';
import { kInitialAccent } from '../player/playerSlice';
import { setBodyColor } from '../theme/bodyColor';
import { clearThemeVariables } from '../theme/dominantColor';
import { selectBackgroundSrc, selectCurrentPage } from './selectors';

function isAuthPage(page: string) {
  return page === 'login' || page === 'register';
}

// The picture behind the page, blurred once on its own layer: it only
// repaints when the picture changes. The sign-in and registration pages
// always show the default look, never the last account's cover.
export function Background() {
  const page = useAppSelector(selectCurrentPage);
  const coverSrc = useAppSelector(selectBackgroundSrc);
  const onAuthPage = isAuthPage(page);
  useEffect(() => {
    if (!onAuthPage) return;
    setBodyColor(kInitialAccent);
    clearThemeVariables();
  }, [onAuthPage]);
  const src = onAuthPage ? defaultBackgroundSrc : coverSrc;
  return <div className="page-background" aria-hidden="true" style={{ backgroundImage: `url("${src}")` }} />;
}
