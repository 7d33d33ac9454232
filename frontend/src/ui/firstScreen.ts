import { useEffect } from 'react';

// The start-up benchmark reads this mark: the first screen a person sees
// (sign-in or main screen) has been drawn.
export const kFirstScreenMark = 'sonavell:first-screen';

let marked = false;

// `shown` is false while the screen is not yet what the person will see.
export function useFirstScreenMark(shown = true) {
  useEffect(() => {
    if (marked || !shown) return;
    marked = true;
    // After the next frame has been drawn.
    requestAnimationFrame(() => setTimeout(() => performance.mark(kFirstScreenMark)));
  }, [shown]);
}
