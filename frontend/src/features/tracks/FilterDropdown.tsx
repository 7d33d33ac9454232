import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { useState } from 'react';
import { ChevronIcon } from '../../ui/icons';

// A compact drop-down list: shows the chosen option with an arrow (pointing
// up while open);
// choosing closes it, and so does moving the pointer away from it.
export function FilterDropdown<T extends string>({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: readonly T[];
  value: T;
  onChange: (value: T) => void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <DropdownMenu.Root open={open} onOpenChange={setOpen} modal={false}>
      {/* Named with the choice, so a screen reader says what is applied. */}
      <DropdownMenu.Trigger className="filter-dropdown" aria-label={`${label}: ${value}`}>
        <span className="filter-dropdown__value">{value}</span>
        <span className="filter-dropdown__arrow" aria-hidden="true">
          <ChevronIcon up={open} />
        </span>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          className="filter-dropdown__menu"
          align="start"
          sideOffset={4}
          onPointerLeave={() => setOpen(false)}
        >
          <DropdownMenu.RadioGroup value={value} onValueChange={(choice) => onChange(choice as T)}>
            {options.map((option) => (
              <DropdownMenu.RadioItem key={option} value={option} className="filter-dropdown__option">
                {option}
              </DropdownMenu.RadioItem>
            ))}
          </DropdownMenu.RadioGroup>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
