import { createElement, useCallback, useId, useRef, useState } from 'react';

// The field a form's check found wrong: marked aria-invalid, given focus and
// explained by a message drawn next to it (and read with it, through
// aria-describedby), so the problem is not only in a toast that goes away.
// The web view draws no prompt of its own for a required or malformed field.
// Typing in the field clears the mark and the message.
export function useFieldProblem<F extends string>() {
  const [problem, setProblem] = useState<{ field: F; text: string } | null>(null);
  const fields = useRef(new Map<F, HTMLElement>());
  const idPrefix = useId();
  const messageId = (field: F) => `${idPrefix}-${field}-problem`;

  const mark = useCallback((field: F, text: string) => {
    setProblem({ field, text });
    fields.current.get(field)?.focus();
  }, []);

  // Spread on the field's element: its ref and its mark.
  const fieldProps = (field: F) => ({
    ref: (element: HTMLElement | null) => {
      if (element) fields.current.set(field, element);
      else fields.current.delete(field);
    },
    'aria-invalid': problem?.field === field ? (true as const) : undefined,
    'aria-describedby': problem?.field === field ? messageId(field) : undefined,
  });

  // Placed right after the field: the message while the field is marked.
  const message = (field: F) =>
    problem?.field === field
      ? createElement('p', { id: messageId(field), className: 'field-problem' }, problem.text)
      : null;

  const clear = (field: F) => {
    if (problem?.field === field) setProblem(null);
  };

  return { mark, clear, fieldProps, message };
}
