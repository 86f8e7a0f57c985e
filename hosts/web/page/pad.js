// A game pad in the page, through the browser's Gamepad API. The page reads it at each of
// the host's ticks (`state()`) and hands it to the module, whose rules make the keys (the
// same as the window's): the d-pad and the left stick move the paddle, the south button
// serves, the west one turns the sound on and off, north is "y" and east "n"; at the skill
// prompt up and down step a value from 1 to 10, shown here beside the picture, and south
// types it. Before the page has started, a pad's button starts it, as a click would.
//
// page.js calls `rovendaPad.attach(host)` once, with
//   host.stage     the element the picture is in
//   host.start()   starts the page, as the first click does
//   host.started() whether it has started
// and `lineEntry(typing)`, `showValue(v)` as the game reads a typed line.
'use strict';

window.rovendaPad = (function () {
  // The buttons as the module numbers them (south 1, east 2, west 4, north 8, up 16,
  // down 32, left 64, right 128), from the standard layout's button numbers.
  const standard = [[0, 1], [1, 2], [2, 4], [3, 8], [12, 16], [13, 32], [14, 64], [15, 128]];

  let host = null;
  let value = null;      // the element showing the value being stepped
  let typing = false;
  let shownValue = 0;
  // The buttons that started the page: they act only once let go and pressed again.
  let startButtons = 0;

  function pads() {
    if (!navigator.getGamepads) return [];
    return [...navigator.getGamepads()].filter((p) => p && p.connected !== false);
  }

  // The first pad there is; a second one is not read (one player, one pad).
  function first() {
    const all = pads();
    return all.length ? all[0] : null;
  }

  const pressed = (b) => !!b && (b.pressed || b.value > 0.5);

  function read(p) {
    let buttons = 0;
    for (const [index, bit] of standard) if (pressed(p.buttons[index])) buttons |= bit;
    const axis = (i) => (p.axes.length > i && Number.isFinite(p.axes[i]) ? Math.max(-1, Math.min(1, p.axes[i])) : 0);
    return { buttons, x: axis(0), y: axis(1) };
  }

  // The value goes beside the picture: in the bar under the stage, or, in fullscreen,
  // into the stage's widest letterbox bar.
  function placeValue() {
    const bar = document.getElementById('bar');
    if (!document.fullscreenElement || !window.rovenda || !window.rovenda.box) {
      if (value.parentNode !== bar) bar.insertBefore(value, bar.firstChild);
      value.classList.remove('in-stage');
      return;
    }
    const dpr = window.devicePixelRatio || 1;
    const box = window.rovenda.box;
    const left = box.x / dpr;
    const right = host.stage.clientWidth - (box.x + box.w) / dpr;
    const below = host.stage.clientHeight - (box.y + box.h) / dpr;
    host.stage.appendChild(value);
    value.classList.add('in-stage');
    const s = value.style;
    s.left = s.right = s.top = s.bottom = s.width = s.transform = '';
    if (below >= Math.max(left, right)) {
      s.left = '0'; s.right = '0'; s.bottom = '0';
    } else {
      s.top = '50%';
      s.transform = 'translateY(-50%)';
      if (right >= left) s.right = '0'; else s.left = '0';
      s.width = Math.max(left, right) + 'px';
    }
  }

  function show() {
    value.hidden = !typing || first() === null;
    if (value.hidden) return;
    value.textContent = 'Skill: ' + shownValue + ' (up and down to change it, south button to enter it)';
    placeValue();
  }

  // Before the start the run does not tick: the pad is looked at on the page's frames.
  function watchForStart() {
    if (host.started()) return;
    const p = first();
    const buttons = p ? read(p).buttons : 0;
    if (buttons !== 0) {
      startButtons = buttons;
      host.start();
    }
    requestAnimationFrame(watchForStart);
  }

  return {
    attach(h) {
      host = h;
      value = document.createElement('output');
      value.id = 'pad-value';
      value.hidden = true;
      value.setAttribute('aria-live', 'polite');
      document.addEventListener('fullscreenchange', () => { if (typing) placeValue(); });
      window.addEventListener('gamepadconnected', () => { if (!host.started()) watchForStart(); });
      if (first()) watchForStart();
    },
    connected() { return first() !== null; },
    // The first pad as it is now: { buttons, x, y }; null when there is none.
    state() {
      const p = first();
      if (!p) return null;
      const s = read(p);
      startButtons &= s.buttons;
      s.buttons &= ~startButtons;
      return s;
    },
    lineEntry(t) {
      typing = t;
      if (value) show();
    },
    showValue(v) {
      if (v === shownValue && !value.hidden) return;
      shownValue = v;
      show();
    },
  };
})();
