// @ts-check
// Game pads in the page, through the browser's Gamepad API. The host reads them at each of
// its ticks (input.pollPads) and hands them to the module, whose rules make the keys (the
// same as the window's): the d-pad and the left stick move the paddle, the south button
// serves, the west one turns the sound on and off, north is "y" and east "n"; at the skill
// prompt up and down step a value from 1 to 10, shown here beside the picture, and south
// types it. Before the page has started, a pad's button starts it, as a click would.
//
// page.js calls `pads.attach(host)` once (see PadHost).

/**
 * @typedef {object} PadHost
 * @property {HTMLElement} stage the element the picture is in
 * @property {import('./input.js').Input} input pad(index, buttons, x, y), padGone(index),
 *   padValue(), lineTyped(), and pollPads, which this sets
 * @property {() => void} start starts the page, as the first click does
 * @property {() => boolean} started whether it has started
 * @property {() => import('./bridge.js').Box | null} box where the picture is, in device pixels
 */

// The buttons as the module numbers them (south 1, east 2, west 4, north 8, up 16,
// down 32, left 64, right 128), from the standard layout's button numbers.
const standard = [[0, 1], [1, 2], [2, 4], [3, 8], [12, 16], [13, 32], [14, 64], [15, 128]];
const maxPads = 4;

/** @type {PadHost} */
let host;
/** @type {HTMLOutputElement} the element showing the value being stepped */
let value;
/** @type {HTMLElement} the value in it */
let number;
let shownValue = 0;
const present = new Set();   // the indexes of the pads the module has been told of
// The buttons that started the page, for each pad: they act only once let go and
// pressed again.
const startButtons = new Map();

function connected() {
  if (!navigator.getGamepads) return [];
  return /** @type {Gamepad[]} */ ([...navigator.getGamepads()].filter((p) => p && p.connected !== false && p.index < maxPads));
}

const pressed = (b) => !!b && (b.pressed || b.value > 0.5);

function read(p) {
  let buttons = 0;
  for (const [index, bit] of standard) if (pressed(p.buttons[index])) buttons |= bit;
  const axis = (i) => (p.axes.length > i && Number.isFinite(p.axes[i]) ? Math.max(-1, Math.min(1, p.axes[i])) : 0);
  return { buttons, x: axis(0), y: axis(1) };
}

// The value goes beside the picture, in the stage (the bar under it is often below the
// fold, and not shown in fullscreen): in a letterbox bar wide enough, else below the
// picture, else, with no room around the picture, over its foot, where the text screen
// of the skill prompt has nothing.
const sideRoom = 100;   // CSS pixels a bar beside the picture needs
const footRoom = 48;    // and one below it
function placeValue() {
  const box = host.box();
  if (value.parentNode !== host.stage) host.stage.appendChild(value);
  value.removeAttribute('style');
  value.className = '';
  if (!box) return;
  const dpr = window.devicePixelRatio || 1;
  const left = box.x / dpr;
  const right = host.stage.clientWidth - (box.x + box.w) / dpr;
  const below = host.stage.clientHeight - (box.y + box.h) / dpr;
  const touchShown = document.documentElement.classList.contains('touch');
  const s = value.style;
  if (!touchShown && Math.max(left, right) >= sideRoom) {
    value.className = 'beside';
    s.width = Math.max(left, right) + 'px';
    if (right >= left) s.right = '0';
    else s.left = '0';
  } else if (!touchShown && below >= footRoom) {
    value.className = 'below';
    s.height = below + 'px';
  } else {
    value.className = 'over';
    s.left = left + 'px';
    s.width = box.w / dpr + 'px';
    // The touch controls take the room below: then over the picture's head.
    if (touchShown) s.top = box.y / dpr + 'px';
    else s.bottom = below + 'px';
  }
}

// The value (1 to 10), or 0: none is being chosen.
function showValue(v) {
  if (v === 0) {
    value.hidden = true;
    shownValue = 0;
    return;
  }
  if (v === shownValue && !value.hidden) return;
  shownValue = v;
  number.textContent = String(v);
  value.hidden = false;
  placeValue();
}

// The host's tick: each pad as it is now, and those gone since the last.
function poll() {
  /** @type {Set<number>} */
  const now = new Set();
  for (const p of connected()) {
    const s = read(p);
    const held = (startButtons.get(p.index) || 0) & s.buttons;
    startButtons.set(p.index, held);
    now.add(p.index);
    host.input.pad(p.index, s.buttons & ~held, s.x, s.y);
  }
  for (const i of present) if (!now.has(i)) host.input.padGone(i);
  present.clear();
  for (const i of now) present.add(i);
  showValue(present.size > 0 && host.input.lineTyped() ? host.input.padValue() : 0);
}

// Before the start the run does not tick: the pads are looked at on the page's frames.
let watching = false;
function watchForStart() {
  watching = !host.started();
  if (!watching) return;
  let any = false;
  for (const p of connected()) {
    const b = read(p).buttons;
    if (b !== 0) startButtons.set(p.index, b);
    any = any || b !== 0;
  }
  // A page still loading does not start yet: the button held is seen again.
  if (any) host.start();
  watching = !host.started();
  if (watching) requestAnimationFrame(watchForStart);
}

// A message over the picture ("The program has ended", a failure, the pause) waits for
// a button of its own, and no run reads the pads then: the page looks at them on its
// frames, and the south button presses the message's focused button (its first, "Play
// again"), once it was let go since the message came.
/** @type {Map<number, number>} */
const heldAtMessage = new Map();
let messageWatch = 0;
function watchMessage() {
  messageWatch = 0;
  const box = document.getElementById('message');
  if (!box || box.hidden) return;
  const buttons = [...box.querySelectorAll('#message-actions button')];
  for (const p of connected()) {
    const south = read(p).buttons & 1;
    const before = heldAtMessage.get(p.index);
    heldAtMessage.set(p.index, south);
    if (south && before === 0 && buttons.length) {
      const focused = buttons.find((b) => b === document.activeElement);
      /** @type {HTMLElement} */ (focused || buttons[0]).click();
      heldAtMessage.clear();
      return;
    }
  }
  messageWatch = requestAnimationFrame(watchMessage);
}
function messageShown() {
  heldAtMessage.clear();
  // A button held as the message comes is taken as held, not pressed.
  for (const p of connected()) heldAtMessage.set(p.index, read(p).buttons & 1);
  if (!messageWatch) messageWatch = requestAnimationFrame(watchMessage);
}

/** Game pads, through the Gamepad API. */
export const pads = {
  attach(h) {
    host = h;
    value = document.createElement('output');
    value.id = 'pad-value';
    value.hidden = true;
    value.setAttribute('aria-live', 'polite');
    const label = document.createElement('span');
    label.textContent = 'Skill: ';
    number = document.createElement('b');
    const hint = document.createElement('small');
    hint.textContent = ' up and down change it, the south button enters it';
    value.append(label, number, hint);
    host.input.pollPads = poll;
    new ResizeObserver(() => { if (!value.hidden) placeValue(); }).observe(host.stage);
    window.addEventListener('gamepadconnected', () => { if (!watching) watchForStart(); });
    const message = document.getElementById('message');
    if (message) {
      new MutationObserver(() => { if (!message.hidden) messageShown(); }).observe(message, { attributes: true, attributeFilter: ['hidden'] });
    }
    if (connected().length) watchForStart();
  },
};
