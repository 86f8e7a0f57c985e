// Watching a replay: the buttons, the keys and the labels of the replay's controls. What
// they do is the module's (page_main.cpp's rovendaWatch*, the replay watcher the window
// has too): it pauses, steps and paces the run, and a jump runs the replay unseen to its
// target at full speed (a jump back makes the run again from its beginning), so that every
// screen shown is the one a straight replay has at that read. page.js calls in through
// `attach` and the hooks it hands back; during a replay the game reads only its
// recording, so the keys here are the page's own.

import { replayClock } from './times.js';

/**
 * @typedef {object} WatchPage
 * @property {() => import('./bridge.js').Bridge} bridge
 * @property {() => number} run
 * @property {number} speed
 */

/** @param {string} id */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));

/** @type {WatchPage} */
let page;                 // what page.js hands over
let watching = false;     // a replay is under way
let speed = 1;            // what the next replay starts at
let timer = 0;
// What the tests read (update() keeps it, and `refresh` brings it up to date at once).
export const watchState = { reads: 0, end: 0, ticks: 0, paused: false, holding: false, speed: 1, seeking: false, jumps: 0,
  /** @type {number[]} */ seekMs: [], refresh: () => update() };
const hook = watchState;
let seekStarted = 0;
let seekTimed = false;    // a jump under way whose time is to be noted when it lands

const bar = $('watch');
const position = /** @type {HTMLInputElement} */ ($('watch-position'));
const state = $('watch-state');
const pauseButton = $('watch-pause');

function m() { return page.bridge(); }
function run() { return page.run(); }

function update() {
  if (!watching || !run()) return;
  const reads = m().watchRead(run());
  const end = m().watchEnd(run());
  const ticks = m().watchTicks(run());
  const holding = m().watchHolding(run());
  const paused = m().watchPaused(run());
  const seeking = m().watchSeeking(run());
  speed = m().watchSpeedNow(run());
  Object.assign(hook, { reads, end, ticks, paused, holding, speed, seeking });
  position.max = String(Math.max(1, end));
  if (document.activeElement !== position) position.value = String(reads);
  position.setAttribute('aria-valuetext', reads + ' of ' + end + ' reads');
  const clock = replayClock(ticks);
  const what = seeking ? 'jumping…' : paused ? 'paused' : '×' + speedText(speed);
  state.textContent = 'Replay · ' + clock + ' · read ' + reads + ' / ' + end + ' · ' + what;
  // The tab says it too, as the window's title does (the page's own "(paused)" stands
  // while it is hidden).
  if (!document.hidden) {
    const percent = Math.min(100, Math.floor((reads * 100) / Math.max(1, end)));
    document.title = 'Rovenda - replay ' + percent + '% ' + (seeking ? '- jumping' : paused ? '- paused' : '×' + speedText(speed));
  }
  pauseButton.textContent = paused ? 'Go on' : 'Pause';
  pauseButton.setAttribute('aria-pressed', String(paused));
}
/** @param {number} s */
function speedText(s) { return s === 0.25 ? '¼' : s === 0.5 ? '½' : String(s); }

// The jumps: one at a time on the page, another starts once this one has landed (or Pause
// ended it).
const jumps = new Set(['back-ball', 'back-ten', 'forward-ten', 'forward-ball', 'home', 'end']);

/** @param {import('./bridge.js').WatchAction} action */
function act(action) {
  if (!watching || (jumps.has(action) && m().watchSeeking(run()))) return;
  if (!m().watchAct(run(), action)) return;
  noteJump();
  update();
}
// A jump begun (the module says it is seeking) is counted, and timed until it lands.
function noteJump() {
  if (!m().watchSeeking(run()) || seekTimed) return;
  seekTimed = true;
  seekStarted = performance.now();
  hook.jumps++;
}
/** @param {boolean} p */
function setPaused(p) {
  if (!watching) return;
  m().watchPause(run(), p);
  update();
}

/** @type {Record<string, import('./bridge.js').WatchAction>} */
const buttons = {
  'watch-pause': 'pause',
  'watch-step': 'step',
  'watch-slower': 'slower',
  'watch-faster': 'faster',
  'watch-back-ball': 'back-ball',
  'watch-back-ten': 'back-ten',
  'watch-forward-ten': 'forward-ten',
  'watch-forward-ball': 'forward-ball',
};
for (const [id, action] of Object.entries(buttons)) $(id).addEventListener('click', () => act(action));
position.addEventListener('change', () => {
  if (!watching || m().watchSeeking(run()) || !m().watchTo(run(), Number(position.value))) return;
  noteJump();
  update();
});

// The keys, without Ctrl, Alt or Meta (the browser's own shortcuts stay the browser's).
/** @type {Record<string, import('./bridge.js').WatchAction>} */
const keys = {
  'k': 'pause', ' ': 'pause', 'Pause': 'pause',
  '.': 'step',
  '[': 'slower', ']': 'faster',
  'ArrowLeft': 'back-ten', 'ArrowRight': 'forward-ten',
  'PageUp': 'back-ball', 'PageDown': 'forward-ball',
  'Home': 'home', 'End': 'end',
};
// Held, these repeat: a step, and the jumps of ten seconds (once the jump before has
// landed).
const repeating = new Set(['step', 'back-ten', 'forward-ten']);

/** The controls of a replay watched. */
export const watch = {
  // page.js hands over what the controls need, and takes the hooks below.
  /** @param {WatchPage} p */
  attach(p) {
    page = p;
    speed = p.speed;
    hook.speed = speed;
  },
  // A run starts: a replay (`replay`) shows the controls, at the speed watched last.
  /** @param {boolean} replay */
  runStarting(replay) {
    watching = replay;
    bar.hidden = !replay;
    clearInterval(timer);
    seekTimed = false;
    if (!replay) return;
    m().watchPause(run(), false);
    timer = setInterval(update, 250);
    m().watchSpeed(run(), speed);
    update();
  },
  // The run ended; `more`: another is to follow at once.
  /** @param {boolean} more */
  runEnded(more) {
    clearInterval(timer);
    if (watching) update();
    watching = false;
    seekTimed = false;
    if (!more) {
      bar.hidden = true;
      if (!document.hidden) document.title = 'Rovenda';
    }
  },
  // From the module: a jump reached its target.
  seekEnded() {
    if (seekTimed) hook.seekMs.push(performance.now() - seekStarted);
    seekTimed = false;
    update();
  },
  // From the module: a ball was served (the module's watcher keeps the serves).
  /** @param {number} _read */
  ballStarted(_read) {},
  // A key during a replay: true when it was one of the controls'.
  /** @param {KeyboardEvent} e */
  key(e) {
    if (!watching || e.ctrlKey || e.altKey || e.metaKey) return false;
    const action = keys[e.key];
    if (!action || (e.shiftKey && e.key !== '[' && e.key !== ']')) return false;
    // A focused control keeps its own keys: Space presses a button, the arrows and Home and
    // End move the bar.
    const t = e.target;
    if (e.key === ' ' && t instanceof HTMLElement && t.closest('button, input, label')) return false;
    if (t === position && (e.key.startsWith('Arrow') || e.key === 'Home' || e.key === 'End')) return false;
    e.preventDefault();
    if (!e.repeat || repeating.has(action)) act(action);
    return true;
  },
  watching() { return watching; },
  togglePause() { if (watching) setPaused(!m().watchPaused(run())); },
};
