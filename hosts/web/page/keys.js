// @ts-check
// Which browser keys are whose while a game is played: the browser's own shortcuts, the
// page's Pause, and the keys that start the game on the cover.

/**
 * The browser's own keys the page leaves alone in play (unless the game chose them).
 * @param {KeyboardEvent} e
 */
export function isBrowserShortcut(e) {
  const ctrl = e.ctrlKey || e.metaKey;
  if (['F5', 'F6', 'F11', 'F12', 'F3', 'BrowserBack', 'BrowserForward', 'BrowserRefresh'].includes(e.key)) return true;
  if (ctrl && !e.altKey) {
    if (['KeyR', 'KeyL', 'KeyF', 'KeyG', 'Minus', 'Equal', 'Digit0', 'NumpadAdd', 'NumpadSubtract', 'Numpad0'].includes(e.code)) return true;
    if (e.shiftKey && ['KeyI', 'KeyJ', 'KeyC'].includes(e.code)) return true;
  }
  return e.altKey && !ctrl && e.code === 'KeyD';  // the address bar
}

/** @param {KeyboardEvent} e */
export function isPauseKey(e) { return e.key === 'Pause' || e.code === 'Pause'; }

/**
 * A key that starts the game on the cover: none that the browser or the focus uses.
 * @param {KeyboardEvent} e
 */
export function startsTheGame(e) {
  if (e.ctrlKey || e.altKey || e.metaKey) return false;
  if (/^F\d+$/.test(e.key) || ['Tab', 'Escape', 'Shift', 'Control', 'Alt', 'Meta', 'AltGraph',
    'CapsLock', 'ContextMenu', 'Unidentified'].includes(e.key)) return false;
  return true;
}

/** The modifiers as the module's key table takes them. @param {KeyboardEvent} e */
export function modifiers(e) {
  return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
    (e.getModifierState && e.getModifierState('AltGraph') ? 8 : 0);
}

/** The PC key string of a packed key (Bridge.keyOf). @param {number} packed */
export function keyString(packed) {
  return packed >> 16 === 1 ? String.fromCharCode(packed & 0xFF)
    : String.fromCharCode(packed & 0xFF, (packed >> 8) & 0xFF);
}

/**
 * The game's four keys as the module tells them at a game's start: each in hex, a blank
 * after each (a NUL of a two-byte key survives the trip).
 * @param {string} hexKeys
 */
export function chosenKeysOf(hexKeys) {
  return new Set(hexKeys.trim().split(' ').filter(Boolean).map((hex) =>
    String.fromCharCode(...(hex.match(/../g) || []).map((b) => parseInt(b, 16)))));
}
