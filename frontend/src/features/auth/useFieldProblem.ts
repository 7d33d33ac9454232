import { useCallback, useRef, useState } from 'react';

// The field a form's check found wrong: marked aria-invalid and given focus,
// so the problem is not only in a toast that goes away. Typing in it clears
// the mark.
export function useFieldProblem<F extends string>() {
  const [invalid, setInvalid] = useState<F | null>(null);
  const fields = useRef(new Map<F, HTMLElement>());

  const mark = useCallback((field: F) => {
    setInvalid(field);
    fields.current.get(field)?.focus();
  }, []);

  // Spread on the field's element: its ref and its mark.
  const fieldProps = (field: F) => ({
    ref: (element: HTMLElement | null) => {
      if (element) fields.current.set(field, element);
      else fields.current.delete(field);
    },
    'aria-invalid': invalid === field ? (true as const) : undefined,
  });

  const clear = (field: F) => {
    if (invalid === field) setInvalid(null);
  };

  return { mark, clear, fieldProps };
}
