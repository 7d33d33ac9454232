import * as Tooltip from '@radix-ui/react-tooltip';
import { type RefObject, useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import './Tip.css';

// One tooltip for every control inside `container` that carries its text in
// `data-tip`. A long list mounts rows as it scrolls; with one tooltip for
// all of them a row costs no more than its own elements, and nothing per
// row waits, listens or measures. The controls keep their own accessible
// names (aria-label equal to the tip), so screen readers need no tooltip.
//
// Shown after the pointer rests on a control for a moment, or at once when
// the keyboard moves the focus there; hidden when the pointer leaves, the
// focus goes, a button is pressed, the list scrolls or Escape is pressed.
export const kTipDelayMs = 400;

interface Shown {
  text: string;
  rect: DOMRect;
}

function tipOf(target: EventTarget | null): HTMLElement | null {
  return target instanceof Element ? target.closest<HTMLElement>('[data-tip]') : null;
}

export function TipLayer({ container }: { container: RefObject<HTMLElement | null> }) {
  const [shown, setShown] = useState<Shown | null>(null);

  useEffect(() => {
    const root = container.current;
    if (!root) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let current: HTMLElement | null = null;
    // Focus that follows a press of the pointer shows no tip at once.
    let lastInputWasKeyboard = false;

    const show = (element: HTMLElement) =>
      setShown({ text: element.dataset.tip ?? '', rect: element.getBoundingClientRect() });
    const hide = () => {
      clearTimeout(timer);
      current = null;
      setShown(null);
    };
    const onPointerOver = (event: PointerEvent) => {
      const element = tipOf(event.target);
      if (element === current) return;
      hide();
      if (!element) return;
      current = element;
      timer = setTimeout(() => show(element), kTipDelayMs);
    };
    const onPointerOut = (event: PointerEvent) => {
      if (current && tipOf(event.relatedTarget) !== current) hide();
    };
    const onFocusIn = (event: FocusEvent) => {
      const element = tipOf(event.target);
      if (!element || !lastInputWasKeyboard) return;
      hide();
      current = element;
      show(element);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      lastInputWasKeyboard = true;
      if (event.key === 'Escape') hide();
    };
    const onPointerDown = () => {
      lastInputWasKeyboard = false;
      hide();
    };

    root.addEventListener('pointerover', onPointerOver);
    root.addEventListener('pointerout', onPointerOut);
    root.addEventListener('focusin', onFocusIn);
    root.addEventListener('focusout', hide);
    root.addEventListener('scroll', hide);
    document.addEventListener('keydown', onKeyDown, true);
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => {
      clearTimeout(timer);
      root.removeEventListener('pointerover', onPointerOver);
      root.removeEventListener('pointerout', onPointerOut);
      root.removeEventListener('focusin', onFocusIn);
      root.removeEventListener('focusout', hide);
      root.removeEventListener('scroll', hide);
      document.removeEventListener('keydown', onKeyDown, true);
      document.removeEventListener('pointerdown', onPointerDown, true);
    };
  }, [container]);

  const rect = shown?.rect;
  return (
    <Tooltip.Provider delayDuration={0}>
      <Tooltip.Root
        open={shown !== null}
        onOpenChange={(open) => {
          if (!open) setShown(null);
        }}
      >
        {/* An empty box over the pointed-at control, for the tooltip to
            place itself against; it takes no pointer or focus. */}
        {createPortal(
          <Tooltip.Trigger asChild>
            <span
              className="tip-anchor"
              aria-hidden="true"
              style={rect && { left: rect.left, top: rect.top, width: rect.width, height: rect.height }}
            />
          </Tooltip.Trigger>,
          document.body,
        )}
        <Tooltip.Portal>
          <Tooltip.Content className="tip" side="top" sideOffset={6}>
            {shown?.text}
          </Tooltip.Content>
        </Tooltip.Portal>
      </Tooltip.Root>
    </Tooltip.Provider>
  );
}
