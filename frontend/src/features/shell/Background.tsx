import { useEffect, useState } from 'react';
import { useAppSelector } from '../../app/hooks';
import { defaultBackgroundSrc } from '../../assets/images';
import { kInitialAccent } from '../player/playerSlice';
import { setBodyColor } from '../theme/bodyColor';
import { clearThemeVariables } from '../theme/dominantColor';
import { selectBackgroundSrc, selectCurrentPage } from './selectors';

// The blurred picture is drawn this wide and stretched over the window:
// scaled up smoothly it looks as the live blur does, and it is blurred once
// instead of on every frame the page draws while music plays.
export const kBlurredWidthPx = 64;

// A small copy of the picture at `src` as a data address, or null until it
// is made (or when the picture cannot be read, which keeps the live blur).
function usePreBlurred(src: string): string | null {
  const [made, setMade] = useState<{ src: string; address: string } | null>(null);
  useEffect(() => {
    const image = new Image();
    image.crossOrigin = 'anonymous';
    image.onload = () => {
      const aspect = image.naturalWidth > 0 ? image.naturalHeight / image.naturalWidth : 1;
      // Halving step by step averages every pixel; one big step would pick a few.
      let source: HTMLImageElement | HTMLCanvasElement = image;
      let width = image.naturalWidth || kBlurredWidthPx;
      do {
        width = Math.max(kBlurredWidthPx, Math.floor(width / 2));
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = Math.max(1, Math.round(width * aspect));
        const context = canvas.getContext('2d');
        if (!context) return;
        context.imageSmoothingQuality = 'high';
        context.drawImage(source, 0, 0, canvas.width, canvas.height);
        source = canvas;
      } while (width > kBlurredWidthPx);
      try {
        setMade({ src, address: source.toDataURL() });
      } catch {
        // A picture from elsewhere that may not be read keeps the live blur.
      }
    };
    image.src = src;
    return () => {
      image.onload = null;
    };
  }, [src]);
  return made?.src === src ? made.address : null;
}

function isAuthPage(page: string) {
  return page === 'login' || page === 'register';
}

// The picture behind the page, blurred once: it only repaints when the
// picture changes. The sign-in and registration pages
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
  const blurred = usePreBlurred(src);
  return (
    <div
      className={`page-background${blurred ? ' page-background--pre-blurred' : ''}`}
      aria-hidden="true"
      style={{ backgroundImage: `url("${blurred ?? src}")` }}
    />
  );
}
