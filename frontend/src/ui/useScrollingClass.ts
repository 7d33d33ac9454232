import { useCallback, useEffect, useRef } from 'react';

// How long a scroll bar stays visible after the last scroll.
export const kScrollBarLingerMs = 1000;

// Returns an onScroll handler that marks the element "is-scrolling" until
// kScrollBarLingerMs after the last scroll event; the style sheet shows the
// scroll bar only then.
export function useScrollingClass() {
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(
    () => () => {
      clearTimeout(timer.current);
    },
    [],
  );

  return useCallback((event: { currentTarget: HTMLElement }) => {
    const target = event.currentTarget;
    target.classList.add('is-scrolling');
    clearTimeout(timer.current);
    timer.current = setTimeout(() => target.classList.remove('is-scrolling'), kScrollBarLingerMs);
  }, []);
}
