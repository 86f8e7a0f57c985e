// The PC's key strings for the browser's key events, as the window host makes them: a
// character by the event's `key` (so the layout and Shift count), every key without one
// by its `code` or name, as the PC's code or as 0 and its scan code.
'use strict';

(function (exports) {
  const ext = (scan) => String.fromCharCode(0, scan);
  const code = (c) => String.fromCharCode(c);

  // PC scan codes of the letter keys a to z.
  const letterScan = [
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C];

  // Code page 437 from 0x80 on.
  const upperHalf =
    'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»' +
    '░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
    'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0';

  // The byte code page 437 has for a character; undefined when it has none.
  function pcCharacter(ch) {
    const c = ch.codePointAt(0);
    if (c >= 0x20 && c < 0x7F) return c;
    const i = upperHalf.indexOf(ch);
    return i >= 0 ? 0x80 + i : undefined;
  }

  // The cursor and editing keys by name: plain, and with Ctrl. The keypad's come by the
  // same names when Num Lock is off (with it on they type digits).
  const navigation = {
    ArrowUp: [0x48, 0x48], ArrowDown: [0x50, 0x50], ArrowLeft: [0x4B, 0x73],
    ArrowRight: [0x4D, 0x74], Home: [0x47, 0x77], End: [0x4F, 0x75],
    PageUp: [0x49, 0x84], PageDown: [0x51, 0x76], Insert: [0x52, 0x52], Delete: [0x53, 0x53],
  };

  function functionKey(name, m) {
    const match = /^F([0-9]{1,2})$/.exec(name);
    if (!match) return undefined;
    const n = Number(match[1]) - 1;
    if (n < 0 || n > 11) return undefined;
    if (n < 10) return ext((m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B) + n);
    return ext((m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85) + (n - 10));
  }

  function controlKey(name, m) {
    switch (name) {
      case 'Enter': return code(m.ctrl ? 0x0A : 0x0D);
      case 'Backspace': return code(m.ctrl ? 0x7F : 0x08);
      case 'Tab': return m.shift ? ext(0x0F) : code(0x09);
      case 'Escape': return code(0x1B);
      default: return undefined;
    }
  }

  // The letter or digit at the key's place on a US board, from its code.
  const letterAt = (c) => (/^Key[A-Z]$/.test(c) ? c.charCodeAt(3) - 65 : undefined);
  const digitAt = (c) => (/^Digit[0-9]$/.test(c) ? c.charCodeAt(5) - 48 : undefined);

  function altKey(e) {
    const letter = letterAt(e.code);
    if (letter !== undefined) return ext(letterScan[letter]);
    const digit = digitAt(e.code);
    if (digit !== undefined) return ext(digit === 0 ? 0x81 : 0x77 + digit);
    if (e.code === 'Minus') return ext(0x82);
    if (e.code === 'Equal') return ext(0x83);
    return undefined;
  }

  function ctrlKey(e) {
    const letter = letterAt(e.code);
    if (letter !== undefined) return code(letter + 1);
    switch (e.code) {
      case 'BracketLeft': return code(0x1B);
      case 'Backslash': return code(0x1C);
      case 'BracketRight': return code(0x1D);
      case 'Minus': return code(0x1F);
      case 'Digit6': return code(0x1E);
      case 'Digit2': return ext(0x03);
      default: return undefined;
    }
  }

  // The key string of a key-down event (`key`, `code`, `shiftKey`, `ctrlKey`, `altKey`,
  // and `altGraph` for AltGr); undefined for a key the PC has no string for.
  function pcKeyOf(e) {
    const m = { shift: !!e.shiftKey, ctrl: !!e.ctrlKey, alt: !!e.altKey };
    // AltGr (or Ctrl and Alt together, as some systems send it) types characters.
    const altGraph = !!e.altGraph || (m.ctrl && m.alt);
    const name = e.key;
    let k = controlKey(name, m);
    if (k === undefined && name === 'Enter' && e.code === 'NumpadEnter') k = code(0x0D);
    if (k !== undefined) return k;
    if ((k = functionKey(name, m)) !== undefined) return k;
    const place = navigation[name];
    if (place) return ext(m.ctrl ? place[1] : place[0]);
    if (!altGraph && m.alt) return altKey(e);
    if (!altGraph && m.ctrl) return ctrlKey(e);
    // A character: the key's own name is one character (code point) long.
    if ([...name].length === 1) {
      const c = pcCharacter(name);
      return c === undefined ? undefined : code(c);
    }
    return undefined;
  }

  // Alt+Enter: the page's own key for fullscreen, which the game never sees.
  const isFullscreenToggle = (e) => e.key === 'Enter' && !!e.altKey && !e.ctrlKey;

  exports.pcKeyOf = pcKeyOf;
  exports.isFullscreenToggle = isFullscreenToggle;
})(typeof module !== 'undefined' ? module.exports : (self.rovendaKeys = {}));
