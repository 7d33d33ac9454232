import { forwardRef, type HTMLAttributes, type UIEvent } from 'react';
import { useScrollingClass } from './useScrollingClass';

// A scrolling box whose thin accent scroll bar shows only while scrolling.
export const ScrollArea = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function ScrollArea(
  { className = '', onScroll, ...rest },
  ref,
) {
  const markScrolling = useScrollingClass();
  return (
    <div
      ref={ref}
      className={`scroll-area ${className}`}
      onScroll={(event: UIEvent<HTMLDivElement>) => {
        markScrolling(event);
        onScroll?.(event);
      }}
      {...rest}
    />
  );
});
