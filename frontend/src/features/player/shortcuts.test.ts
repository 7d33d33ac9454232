import { describe, expect, it, onTestFinished } from 'vitest';
import { type FocusKind, type KeyPress, type ShortcutAction, focusKind, kShortcuts, shortcutFor } from './shortcuts';

function element(html: string): Element {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  document.body.appendChild(holder);
  onTestFinished(() => holder.remove());
  return holder.querySelector('[data-target]') ?? (holder.firstElementChild as Element);
}

describe('shortcutFor', () => {
  const key = (k: string, modifiers: Partial<KeyPress> = {}): KeyPress => ({ key: k, ...modifiers });

  // key, where the focus is, whether a dialog is open → what happens
  const cases: [KeyPress, FocusKind, boolean, ShortcutAction | null][] = [
    [key(' '), 'none', false, 'playStop'],
    [key('n'), 'none', false, 'nextTrack'],
    [key('N'), 'none', false, 'nextTrack'],
    [key('p'), 'none', false, 'previousTrack'],
    [key('ArrowUp'), 'none', false, 'volumeUp'],
    [key('+'), 'none', false, 'volumeUp'],
    [key('='), 'none', false, 'volumeUp'],
    [key('ArrowDown'), 'none', false, 'volumeDown'],
    [key('-'), 'none', false, 'volumeDown'],
    [key('m'), 'none', false, 'toggleMute'],
    [key('f', { ctrlKey: true }), 'none', false, 'focusSearch'],
    [key('F', { ctrlKey: true }), 'none', false, 'focusSearch'],
    [key('/'), 'none', false, 'focusSearch'],
    [key('?'), 'none', false, 'showShortcuts'],
    // A focused button: Space presses it, letters and arrows are still ours.
    [key(' '), 'control', false, null],
    [key('n'), 'control', false, 'nextTrack'],
    [key('ArrowUp'), 'control', false, 'volumeUp'],
    // A slider, tabs, a menu: their arrows move them.
    [key('ArrowUp'), 'arrowControl', false, null],
    [key('ArrowDown'), 'arrowControl', false, null],
    [key('m'), 'arrowControl', false, 'toggleMute'],
    // A text field types every key; Escape leaves it.
    ...([' ', 'n', 'p', 'm', '/', '?', '+', '-', 'ArrowUp'].map((k) => [key(k), 'textField', false, null]) as [
      KeyPress,
      FocusKind,
      boolean,
      null,
    ][]),
    [key('f', { ctrlKey: true }), 'textField', false, null],
    [key('Escape'), 'textField', false, 'leaveField'],
    [key('Escape'), 'none', false, null],
    // An open dialog keeps every key, Escape included (it closes itself).
    ...([' ', 'n', 'm', 'ArrowUp', '?', '/', 'Escape'].map((k) => [key(k), 'none', true, null]) as [
      KeyPress,
      FocusKind,
      boolean,
      null,
    ][]),
    [key('Escape'), 'textField', true, null],
    [key('f', { ctrlKey: true }), 'none', true, null],
    // The system's and the web view's own combinations.
    [key('n', { ctrlKey: true }), 'none', false, null],
    [key('m', { altKey: true }), 'none', false, null],
    [key('f', { ctrlKey: true, altKey: true }), 'none', false, null],
    [key('ArrowUp', { metaKey: true }), 'none', false, null],
    [key('x'), 'none', false, null],
    [key('Enter'), 'none', false, null],
  ];
  it.each(cases)('%o with focus %s, dialog %s → %s', (press, focus, dialog, action) => {
    expect(shortcutFor(press, focus, dialog)).toBe(action);
  });

  it('lists every action once, so the help shows all that the keys do', () => {
    const listed = kShortcuts.map((shortcut) => shortcut.action);
    expect(new Set(listed).size).toBe(listed.length);
    const reachable = new Set(
      [' ', 'n', 'p', 'ArrowUp', 'ArrowDown', 'm', '/', '?'].map((k) => shortcutFor({ key: k }, 'none', false)),
    );
    reachable.add(shortcutFor({ key: 'Escape' }, 'textField', false));
    expect(new Set(listed)).toEqual(reachable);
  });
});

describe('focusKind', () => {
  it.each([
    ['a text field', '<input type="text">', 'textField'],
    ['a search field', '<input type="search">', 'textField'],
    ['a number field', '<input type="number">', 'textField'],
    ['a text area', '<textarea></textarea>', 'textField'],
    ['a drop-down', '<select><option>a</option></select>', 'textField'],
    ['editable text', '<div contenteditable="true"><b data-target>x</b></div>', 'textField'],
    ['a combo box', '<div role="combobox" tabindex="0"></div>', 'textField'],
    ['a slider thumb', '<span role="slider" tabindex="0"></span>', 'arrowControl'],
    ['a tab', '<div role="tablist"><button role="tab" data-target>Account</button></div>', 'arrowControl'],
    [
      'a menu item',
      '<div role="menu"><div role="menuitem" tabindex="-1" data-target>Delete</div></div>',
      'arrowControl',
    ],
    ['a range input', '<input type="range">', 'arrowControl'],
    ['a button', '<button>Next</button>', 'control'],
    ['a check box', '<input type="checkbox">', 'control'],
    ['an icon inside a button', '<button><svg data-target></svg></button>', 'control'],
    ['a switch', '<button role="switch" aria-checked="false">Mouse</button>', 'control'],
    ['plain text', '<p>Now playing</p>', 'none'],
  ])('%s is %s', (_, html, kind) => {
    expect(focusKind(element(html))).toBe(kind);
  });

  it('the page itself and a missing target are no control', () => {
    expect(focusKind(document.body)).toBe('none');
    expect(focusKind(null)).toBe('none');
  });
});
