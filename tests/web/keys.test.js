// The page's key table: browser key events to the PC's key strings.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { pcKeyOf, isFullscreenToggle } = require('../../hosts/web/page/keys.js');

const ext = (scan) => String.fromCharCode(0, scan);
const ch = (c) => String.fromCharCode(c);

test('keys become the PC key strings', () => {
  const cases = [
    // [event, key string]
    [{ key: 'a', code: 'KeyA' }, 'a'],
    [{ key: 'A', code: 'KeyA', shiftKey: true }, 'A'],
    [{ key: 'q', code: 'KeyA' }, 'q'],  // the layout decides the character
    [{ key: '7', code: 'Numpad7' }, '7'],
    [{ key: 'é', code: 'Digit2' }, ch(0x82)],
    [{ key: ' ', code: 'Space' }, ' '],
    [{ key: 'Enter', code: 'Enter' }, '\r'],
    [{ key: 'Enter', code: 'NumpadEnter' }, '\r'],
    [{ key: 'Enter', code: 'Enter', ctrlKey: true }, '\n'],
    [{ key: 'Backspace', code: 'Backspace' }, '\b'],
    [{ key: 'Tab', code: 'Tab', shiftKey: true }, ext(0x0F)],
    [{ key: 'Escape', code: 'Escape' }, ch(0x1B)],
    [{ key: 'ArrowLeft', code: 'ArrowLeft' }, ext(0x4B)],
    [{ key: 'ArrowRight', code: 'Numpad6' }, ext(0x4D)],  // the keypad without Num Lock
    [{ key: 'ArrowLeft', code: 'ArrowLeft', ctrlKey: true }, ext(0x73)],
    [{ key: 'PageUp', code: 'PageUp', ctrlKey: true }, ext(0x84)],
    [{ key: 'Delete', code: 'Delete' }, ext(0x53)],
    [{ key: 'F1', code: 'F1' }, ext(0x3B)],
    [{ key: 'F10', code: 'F10', shiftKey: true }, ext(0x5D)],
    [{ key: 'F12', code: 'F12', altKey: true }, ext(0x8C)],
    [{ key: 'F11', code: 'F11', ctrlKey: true }, ext(0x89)],
    [{ key: 'x', code: 'KeyX', altKey: true }, ext(0x2D)],
    [{ key: 'ф', code: 'KeyA', altKey: true }, ext(0x1E)],  // by place on other alphabets
    [{ key: '0', code: 'Digit0', altKey: true }, ext(0x81)],
    [{ key: '3', code: 'Digit3', altKey: true }, ext(0x7A)],
    [{ key: 'c', code: 'KeyC', ctrlKey: true }, ch(3)],
    [{ key: '2', code: 'Digit2', ctrlKey: true }, ext(0x03)],
    [{ key: '@', code: 'KeyQ', ctrlKey: true, altKey: true }, '@'],  // AltGr types
    [{ key: '€', code: 'KeyE', altGraph: true }, undefined],  // no such character
    [{ key: 'Shift', code: 'ShiftLeft', shiftKey: true }, undefined],
    [{ key: 'F13', code: 'F13' }, undefined],
    [{ key: 'Meta', code: 'MetaLeft' }, undefined],
  ];
  for (const [event, expected] of cases)
    assert.strictEqual(pcKeyOf(event), expected, JSON.stringify(event));
});

test('Alt+Enter is the fullscreen key, not a game key', () => {
  assert.strictEqual(isFullscreenToggle({ key: 'Enter', altKey: true }), true);
  assert.strictEqual(isFullscreenToggle({ key: 'Enter' }), false);
});
