// The page's keyboard shortcuts: which key does what, and when a key is left
// to whatever has the focus. A shortcut never takes a key from a text field
// or an open dialog (Escape aside, which leaves a text field); Space and the
// arrows also stay with the focused control that uses them.
import { isInteractiveTarget } from './usePlayerEvents';

export type ShortcutAction =
  | 'playStop'
  | 'nextTrack'
  | 'previousTrack'
  | 'volumeUp'
  | 'volumeDown'
  | 'toggleMute'
  | 'focusSearch'
  | 'leaveField'
  | 'showShortcuts';

export interface Shortcut {
  action: ShortcutAction;
  // As the help shows them; any one of them does it.
  keys: readonly string[];
  description: string;
}

// What the help lists, in this order.
export const kShortcuts: readonly Shortcut[] = [
  { action: 'playStop', keys: ['Space'], description: 'Play or stop' },
  { action: 'nextTrack', keys: ['N'], description: 'Next track' },
  { action: 'previousTrack', keys: ['P'], description: 'Previous track' },
  { action: 'volumeUp', keys: ['↑', '+'], description: 'Volume up' },
  { action: 'volumeDown', keys: ['↓', '−'], description: 'Volume down' },
  { action: 'toggleMute', keys: ['M'], description: 'Mute or unmute' },
  { action: 'focusSearch', keys: ['Ctrl+F', '/'], description: 'Search for tracks' },
  { action: 'leaveField', keys: ['Esc'], description: 'Leave the search field, close a dialog' },
  { action: 'showShortcuts', keys: ['?'], description: 'Show these shortcuts' },
];

// Keys as KeyboardEvent.key gives them, with no modifier but Shift.
const kPlainKeys: Record<string, ShortcutAction> = {
  n: 'nextTrack',
  N: 'nextTrack',
  p: 'previousTrack',
  P: 'previousTrack',
  m: 'toggleMute',
  M: 'toggleMute',
  '+': 'volumeUp',
  '=': 'volumeUp', // the + key without Shift
  '-': 'volumeDown',
  '/': 'focusSearch',
  '?': 'showShortcuts',
};

// Where the focus is, as far as shortcuts care.
//  - textField: every printable key and Escape are its own;
//  - arrowControl: a control that moves with the arrows (slider, tabs, menu);
//  - control: a button or the like, which Space presses;
//  - none: the page itself.
export type FocusKind = 'none' | 'control' | 'arrowControl' | 'textField';

const kNotTyped = new Set(['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'file', 'color', 'image']);
const kTextFieldRoles = '[role="textbox"], [role="searchbox"], [role="combobox"], [role="spinbutton"]';
const kArrowControls = [
  'input[type="range"]',
  'input[type="radio"]',
  ...['slider', 'tab', 'tablist', 'radio', 'radiogroup', 'menu', 'menuitem', 'menuitemradio', 'menuitemcheckbox'].map(
    (role) => `[role="${role}"]`,
  ),
  ...['option', 'listbox', 'grid', 'tree', 'treeitem'].map((role) => `[role="${role}"]`),
].join(', ');

export function focusKind(target: EventTarget | null): FocusKind {
  if (!(target instanceof Element)) return 'none';
  if (target instanceof HTMLInputElement) return kNotTyped.has(target.type) ? inputControlKind(target) : 'textField';
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return 'textField';
  if (target.closest('[contenteditable]:not([contenteditable="false"])') || target.closest(kTextFieldRoles))
    return 'textField';
  if (target.closest(kArrowControls)) return 'arrowControl';
  return isInteractiveTarget(target) ? 'control' : 'none';
}

function inputControlKind(input: HTMLInputElement): FocusKind {
  return input.type === 'range' || input.type === 'radio' ? 'arrowControl' : 'control';
}

export interface KeyPress {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
}

// The action a key press asks for, or null when the key is not ours to take.
export function shortcutFor(press: KeyPress, focus: FocusKind, dialogOpen: boolean): ShortcutAction | null {
  // An open dialog closes itself on Escape.
  if (press.key === 'Escape') return !dialogOpen && focus === 'textField' ? 'leaveField' : null;
  if (dialogOpen || focus === 'textField') return null;
  const command = press.ctrlKey || press.metaKey;
  if (command && !press.altKey && press.key.toLowerCase() === 'f') return 'focusSearch';
  // Everything else with Ctrl, Alt or the logo key belongs to the system and the web view.
  if (command || press.altKey) return null;
  if (press.key === ' ') return focus === 'none' ? 'playStop' : null;
  if (press.key === 'ArrowUp' || press.key === 'ArrowDown') {
    if (focus === 'arrowControl') return null;
    return press.key === 'ArrowUp' ? 'volumeUp' : 'volumeDown';
  }
  return kPlainKeys[press.key] ?? null;
}

export function dialogIsOpen(): boolean {
  return document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;
}

// Held down, these go on; the rest act once per press.
const kRepeating = new Set<ShortcutAction>(['volumeUp', 'volumeDown']);

// Runs the page's shortcuts while mounted; `run` gets the action and the
// element that had the focus.
export function keyboardShortcutListener(run: (action: ShortcutAction, target: EventTarget | null) => void) {
  return (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.isComposing) return;
    const action = shortcutFor(event, focusKind(event.target), dialogIsOpen());
    if (!action) return;
    event.preventDefault();
    if (event.repeat && !kRepeating.has(action)) return;
    run(action, event.target);
  };
}
