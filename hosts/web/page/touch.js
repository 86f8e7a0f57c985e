// @ts-check
// The page on a touch screen: on-screen controls, each typing one fixed PC key through
// the page's key path (the key each types, and which of them repeat while held, are the
// module's, shared with the program's other hosts), the cover's words, and fullscreen as
// a phone has it. The controls stay hidden until the first touch, so a desktop with a
// touch screen shows them only to the player who touches it. They sit below the picture
// in portrait and in the bars beside it in landscape, never over it: the page's fit asks
// `inset()` for the room they take.
//
// page.js calls `touch.attach(host)` once (see TouchHost), and tells it when the game
// starts or ends reading a typed line (`lineEntry`).

/**
 * @typedef {object} TouchHost
 * @property {HTMLElement} stage the element the picture and the controls share
 * @property {import('./input.js').Input} input control(name, down) tells the module a
 *   control went down or came up (one hold of it); controls lists them
 * @property {() => void} refit places the picture again (the room the controls take changed)
 * @property {() => import('./bridge.js').Box | null} box where the picture is, in device pixels
 */

// How each control looks and where it goes (its grid area); which controls there are,
// and which of them make the keypad of a typed line, is the module's table
// (input.controls). The name is what it types, for a screen reader as for the module.
const looks = {
  Left: { area: 'left', label: '\u25C0' },
  Right: { area: 'right', label: '\u25B6' },
  Serve: { area: 'serve', label: 'Serve' },
  Sound: { area: 'sound', label: 'Sound' },
  y: { area: 'yes', label: 'y' },
  n: { area: 'no', label: 'n' },
  '.': { area: 'pt', label: '.' },
  Backspace: { area: 'back', label: '\u232B' },
  Enter: { area: 'enter', label: 'Enter' },
};
for (let d = 0; d <= 9; d++) looks[String(d)] = { area: 'd' + d, label: String(d) };
// A finger that slides from one of these onto the other carries the hold with it, as a
// thumb rocking on a pad's d-pad does.
const slides = new Set(['Left', 'Right']);

let host = null;
let root = null;          // #touch, inside the stage
let playGroup = null;
let keypadGroup = null;
let shown = false;
let typing = false;
let active = true;        // a game is played: the controls act
/** @type {HTMLElement | null} what the key prompt asks a touch player to tap */
let hint = null;
let asked = 'none';       // which of the game's keys the prompt asks for
const fingers = new Map(); // pointer id -> the control it holds
const sliding = new Set(); // pointers down that left a paddle control

// Whether this device has touch at all: it decides the cover's words before any touch.
const touchDevice = (navigator.maxTouchPoints || 0) > 0 ||
  (window.matchMedia && window.matchMedia('(any-pointer: coarse)').matches);

function makeGroup(id, controls, label) {
  const g = document.createElement('div');
  g.id = id;
  g.className = 'touch-group';
  g.setAttribute('role', 'group');
  g.setAttribute('aria-label', label);
  for (const c of controls) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'touch-control';
    const look = looks[c.name] || { area: 'auto', label: c.name };
    b.dataset.control = c.name;
    b.style.gridArea = look.area;
    b.textContent = look.label;
    if (look.label !== c.name) b.setAttribute('aria-label', c.name);
    // Keys go to the game, never to a focused button.
    b.tabIndex = -1;
    g.appendChild(b);
  }
  return g;
}

function down(pointer, button) {
  const name = button.dataset.control;
  fingers.set(pointer, { name, button });
  button.classList.add('held');
  host.input.control(name, true);
}

function up(pointer) {
  const f = fingers.get(pointer);
  if (!f) return;
  fingers.delete(pointer);
  if (![...fingers.values()].some((o) => o.button === f.button)) f.button.classList.remove('held');
  host.input.control(f.name, false);
}

function releaseAll() {
  for (const pointer of [...fingers.keys()]) up(pointer);
}

/** @param {EventTarget | null} target @returns {HTMLElement | null} */
function controlOf(target) {
  const b = target instanceof Element ? /** @type {HTMLElement | null} */ (target.closest('.touch-control')) : null;
  return b && root.contains(b) ? b : null;
}

function listen() {
  root.addEventListener('pointerdown', (e) => {
    const b = controlOf(e.target);
    if (!b) return;
    e.preventDefault();
    // Without the capture a touch lets the element under the finger know where it is,
    // so that a finger sliding from Left to Right moves the hold.
    if (b.hasPointerCapture(e.pointerId)) b.releasePointerCapture(e.pointerId);
    up(e.pointerId);
    down(e.pointerId, b);
  });
  for (const type of ['pointerup', 'pointercancel']) root.addEventListener(type, (e) => up(e.pointerId));
  root.addEventListener('pointerout', (e) => {
    const f = fingers.get(e.pointerId);
    if (!f || f.button !== controlOf(e.target)) return;
    // Out towards one of the control's own children is no leaving.
    if (e.relatedTarget && f.button.contains(e.relatedTarget)) return;
    // A finger still down that leaves its control lets it go; off a paddle control it
    // may take the other one.
    if (slides.has(f.name)) sliding.add(e.pointerId);
    up(e.pointerId);
  });
  root.addEventListener('pointerover', (e) => {
    const b = controlOf(e.target);
    if (!b || !sliding.has(e.pointerId) || fingers.has(e.pointerId) || !slides.has(b.dataset.control || '')) return;
    down(e.pointerId, b);
  });
  for (const type of ['pointerup', 'pointercancel']) window.addEventListener(type, (e) => sliding.delete(/** @type {PointerEvent} */ (e).pointerId), true);
  // A control a screen reader (or anything but a pointer) activates types once: such a
  // click has no count of presses; a pointer's has already been taken above.
  root.addEventListener('click', (e) => {
    const b = controlOf(e.target);
    if (!b || e.detail !== 0) return;
    host.input.control(b.dataset.control || '', true);
    host.input.control(b.dataset.control || '', false);
  });
  root.addEventListener('contextmenu', (e) => e.preventDefault());
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => { if (document.hidden) releaseAll(); });
}

function showGroups() {
  playGroup.hidden = typing;
  keypadGroup.hidden = !typing;
}

// The first touch anywhere shows the controls, for good (once the module is there to
// say which controls there are).
function show() {
  const controls = host.input.controls;
  if (shown || controls.length === 0) return;
  shown = true;
  playGroup = makeGroup('touch-play', controls.filter((c) => !c.keypad), 'Game controls');
  keypadGroup = makeGroup('touch-keypad', controls.filter((c) => c.keypad), 'Keypad');
  root.append(playGroup, keypadGroup);
  root.hidden = false;
  document.documentElement.classList.add('touch');
  showGroups();
  showAsked();
  host.refit();
}

// The controls the game's key prompts ask for, by the key they choose.
/** @type {Record<string, string>} */
const askedControls = { right: 'Right', left: 'Left', serve: 'Serve', sound: 'Sound' };

// At a "Choose a key" prompt the control to tap now is marked, and named beside the
// prompt (its row of the picture, to the right of its text).
function showAsked() {
  if (!root) return;
  const name = shown && active ? askedControls[asked] : undefined;
  for (const b of root.querySelectorAll('.touch-control')) {
    b.classList.toggle('asked', /** @type {HTMLElement} */ (b).dataset.control === name);
  }
  if (!name) {
    if (hint) hint.hidden = true;
    return;
  }
  if (!hint) {
    hint = document.createElement('div');
    hint.id = 'prompt-hint';
    hint.setAttribute('aria-live', 'polite');
    host.stage.appendChild(hint);
  }
  hint.textContent = 'Tap ' + ((looks[name] && looks[name].label) || name) + ' now';
  hint.setAttribute('aria-label', 'Tap ' + name + ' now');
  const box = host.box();
  const dpr = window.devicePixelRatio || 1;
  if (box) {
    // Row 12 of 25, from column 40 of 80 on: the prompt's text ends before it.
    hint.style.left = (box.x + box.w * 0.5) / dpr + 'px';
    hint.style.top = (box.y + box.h * 11 / 25) / dpr + 'px';
    hint.style.height = box.h / 25 / dpr + 'px';
    hint.style.width = box.w * 0.48 / dpr + 'px';
  }
  hint.hidden = false;
}

// The game starts (true) or ends (false) reading a typed line: the keypad, or the
// controls of play.
function lineEntry(t) {
  if (t === typing) return;
  typing = t;
  // A hold does not carry over into the other set: its control is gone.
  releaseAll();
  if (shown) {
    showGroups();
    host.refit();
  }
}

// As the style sheet has it.
const landscapeQuery = window.matchMedia('(orientation: landscape)');
function landscape() { return landscapeQuery.matches; }

// ---- fullscreen as a phone has it ----
// Safari on the iPhone can make only a video fullscreen: there the button would do
// nothing, so it is not offered. A phone in fullscreen is asked to turn to landscape,
// where the picture is largest; most browsers allow that only in fullscreen, and some
// never.
function phoneFullscreen() {
  const button = document.getElementById('fullscreen');
  if (button && !(document.fullscreenEnabled && host.stage.requestFullscreen)) button.hidden = true;
  document.addEventListener('fullscreenchange', () => {
    const o = screen.orientation;
    if (!o || !touchDevice || Math.min(screen.width, screen.height) >= 600) return;
    try {
      if (document.fullscreenElement) {
        if (o.lock) o.lock('landscape').catch(() => {});
      } else if (o.unlock) {
        o.unlock();
      }
    } catch (err) {
      // A browser without the lock: the phone stays as it is held.
    }
  });
}

/** The on-screen controls of a touch screen. */
export const touch = {
  touchDevice,
  lineEntry,
  /** The key prompt asks for the game's key `which` ('none' once it has it). @param {string} which */
  keyChoice(which) {
    asked = which;
    showAsked();
  },
  /** The picture was placed anew: what is named beside it goes with it. */
  placed() { if (hint && !hint.hidden) showAsked(); },
  /** Whether a game is played, where the controls act; else they are not shown. @param {boolean} a */
  setActive(a) {
    if (a === active) return;
    active = a;
    if (!a) releaseAll();
    if (root) root.classList.toggle('idle', !a);
    showAsked();
    if (shown) host.refit();
  },

  attach(h) {
    host = h;
    root = document.createElement('div');
    root.id = 'touch';
    root.hidden = true;
    host.stage.appendChild(root);
    listen();
    window.addEventListener('pointerdown', (e) => { if (e.pointerType === 'touch') show(); }, true);
    window.addEventListener('touchstart', show, { capture: true, passive: true });
    phoneFullscreen();
  },

  // The room the controls take from the stage, in CSS pixels: below the picture in
  // portrait, both sides in landscape.
  inset() {
    if (!shown || !active) return { left: 0, right: 0, bottom: 0 };
    const group = typing ? keypadGroup : playGroup;
    const s = host.stage.getBoundingClientRect();
    const gap = parseFloat(getComputedStyle(group).rowGap) || 0;
    const rects = [...group.children].map((b) => b.getBoundingClientRect());
    if (!landscape()) {
      const top = Math.min(...rects.map((r) => r.top));
      return { left: 0, right: 0, bottom: Math.max(0, s.bottom - top + gap) };
    }
    // The bars: out to the innermost edge of the controls on each side.
    const middle = (s.left + s.right) / 2;
    let left = 0;
    let right = 0;
    for (const r of rects) {
      if (r.right <= middle) left = Math.max(left, r.right - s.left + gap);
      else right = Math.max(right, s.right - r.left + gap);
    }
    return { left, right, bottom: 0 };
  },
};
