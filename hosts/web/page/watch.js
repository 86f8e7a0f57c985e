// @ts-check
// Watching a replay: pause and go on, a read at a time, speed, jumps back and forward by a
// ball or by ten seconds, and the position. The module holds, steps and paces the run
// (page_main.cpp's rovendaWatch*); a jump runs the replay unseen to its target at full
// speed, and a jump back starts it again from its beginning, so that every screen shown
// is the one a straight replay has at that read. page.js calls in through `attach` and
// the hooks it hands back; during a replay the game reads only its recording, so the
// keys here are the page's own.

import { replayClock } from './times.js';

/**
 * @typedef {object} WatchPage
 * @property {() => import('./bridge.js').Bridge} bridge
 * @property {() => number} run
 * @property {() => void} restart the recording under way, from its beginning (a jump back)
 * @property {number} speed
 */

/** @param {string} id */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
const speeds = [0.25, 0.5, 1, 2, 4, 8];
const tenSeconds = 300;   // ticks, at the game's 30 a second
const ballGrace = 60;     // reads: "back a ball" this soon after a serve goes to the serve before
const noTarget = -1;

/** @type {WatchPage} */
let page;                 // what page.js hands over
let watching = false;     // a replay is under way
let paused = false;
let speed = 1;
let seeking = false;
let ballSeek = false;     // a jump forward by a ball: the next serve ends it
let ballStarts = [];      // the reads after each serve, as this recording has shown them
let jump = null;          // what the next run of the same recording starts with
let timer = 0;
// What the tests read (update() keeps it, and `refresh` brings it up to date at once).
export const watchState = { reads: 0, end: 0, ticks: 0, paused: false, holding: false, speed: 1, seeking: false, jumps: 0,
  /** @type {number[]} */ seekMs: [], refresh: () => update() };
const hook = watchState;
let seekStarted = 0;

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
function speedText(s) { return s === 0.25 ? '¼' : s === 0.5 ? '½' : String(s); }

function setPaused(p) {
  if (!watching) return;
  paused = p;
  m().watchPause(run(), p);
  // Pause stops a jump where it has got to: a target already passed ends it at the next
  // read, which then holds.
  if (p && seeking) {
    ballSeek = false;
    if (jump) jump = { read: 0, tick: 0, paused: true };
    else m().watchSeek(run(), 0, 0);
  }
  update();
}
function step() {
  if (!watching || seeking) return;
  if (!paused) setPaused(true);
  m().watchStep(run());
  setTimeout(update, 50);
}
function setSpeed(s) {
  speed = Math.min(8, Math.max(0.25, s));
  if (watching && run()) m().watchSpeed(run(), speed);
  update();
}
function faster() { setSpeed(speeds.find((s) => s > speed) || 8); }
function slower() { setSpeed(speeds.slice().reverse().find((s) => s < speed) || 0.25); }

// Runs on unseen to a read or a tick of this run.
function seekAhead(read, tick) {
  // One jump at a time: another starts once this one has landed (or Pause ended it).
  if (!watching || seeking || !m().watchSeek(run(), read, tick)) return;
  seeking = true;
  seekStarted = performance.now();
  hook.jumps++;
  update();
}
// Back: the same recording from its beginning, run unseen to the read or the tick.
function seekBack(read, tick) {
  if (!watching || seeking) return;
  jump = { read, tick, paused };
  ballSeek = false;
  seeking = true;  // until the new run says where it is
  seekStarted = performance.now();
  hook.jumps++;
  page.restart();
}
function toRead(read) {
  const now = m().watchRead(run());
  if (read > now) seekAhead(read, noTarget);
  else if (read < now) seekBack(read, noTarget);
}
function backTen() {
  const ticks = m().watchTicks(run());
  seekBack(noTarget, Math.max(0, ticks - tenSeconds));
}
function forwardTen() { seekAhead(noTarget, m().watchTicks(run()) + tenSeconds); }
function backBall() {
  const now = m().watchRead(run());
  // The serve of this ball, or, this soon after it, of the ball before; before the first,
  // the start. Two serves closer than the grace are still two balls.
  const seen = ballStarts.filter((r) => r <= now);
  let at = seen.length - 1;
  if (at >= 0 && now - seen[at] < ballGrace) --at;
  seekBack(at >= 0 ? seen[at] : 0, noTarget);
}
function forwardBall() {
  const now = m().watchRead(run());
  const next = ballStarts.find((r) => r > now);
  if (next !== undefined) return seekAhead(next, noTarget);
  // Not yet seen: the next serve ends the jump (or the end of the replay does).
  ballSeek = true;
  seekAhead(m().watchEnd(run()), noTarget);
}

const actions = {
  'watch-pause': () => setPaused(!paused),
  'watch-step': step,
  'watch-slower': slower,
  'watch-faster': faster,
  'watch-back-ball': backBall,
  'watch-back-ten': backTen,
  'watch-forward-ten': forwardTen,
  'watch-forward-ball': forwardBall,
};
for (const [id, act] of Object.entries(actions)) $(id).addEventListener('click', () => { if (watching) act(); });
position.addEventListener('change', () => { if (watching && !seeking) toRead(Number(position.value)); });

// The keys, without Ctrl, Alt or Meta (the browser's own shortcuts stay the browser's).
const keys = {
  'k': 'watch-pause', ' ': 'watch-pause', 'Pause': 'watch-pause',
  '.': 'watch-step',
  '[': 'watch-slower', ']': 'watch-faster',
  'ArrowLeft': 'watch-back-ten', 'ArrowRight': 'watch-forward-ten',
  'PageUp': 'watch-back-ball', 'PageDown': 'watch-forward-ball',
};

/** The controls of a replay watched. */
export const watch = {
  // page.js hands over what the controls need, and takes the hooks below.
  attach(p) {
    page = p;
    speed = p.speed;
    hook.speed = speed;
  },
  // A run starts: a replay (`replay`) shows the controls; a new run of the recording a
  // jump back restarted starts paused as it was, and runs unseen to the target.
  runStarting(replay, sameRecording) {
    watching = replay;
    bar.hidden = !replay;
    clearInterval(timer);
    if (!replay) return;
    if (!sameRecording) {
      ballStarts = [];
      jump = null;
      paused = false;
    }
    const j = jump;
    jump = null;
    m().watchPause(run(), Boolean(j && j.paused));
    paused = Boolean(j && j.paused);
    seeking = false;
    if (j && (j.read > 0 || j.tick > 0)) {
      m().watchSeek(run(), j.read, j.tick);
      seeking = true;
    } else if (j) {
      hook.seekMs.push(performance.now() - seekStarted);
    }
    timer = setInterval(update, 250);
    m().watchSpeed(run(), speed);
    update();
  },
  // The run ended; `more`: another is to follow at once (a jump back).
  runEnded(more) {
    clearInterval(timer);
    if (watching) update();
    watching = false;
    seeking = false;
    if (!more) {
      bar.hidden = true;
      if (!document.hidden) document.title = 'Rovenda';
    }
  },
  // From the module: a jump reached its target.
  seekEnded() {
    seeking = false;
    ballSeek = false;
    hook.seekMs.push(performance.now() - seekStarted);
    update();
  },
  ballStarted(read) {
    if (!ballStarts.includes(read)) {
      ballStarts.push(read);
      ballStarts.sort((a, b) => a - b);
    }
    if (ballSeek && seeking) {
      ballSeek = false;
      m().watchSeek(run(), read, noTarget);
    }
  },
  // A key during a replay: true when it was one of the controls'.
  key(e) {
    if (!watching || e.ctrlKey || e.altKey || e.metaKey) return false;
    const id = keys[e.key];
    if (!id || (e.shiftKey && e.key !== '[' && e.key !== ']')) return false;
    // A focused control keeps its own keys: Space presses a button, the arrows move the bar.
    const t = e.target;
    if (e.key === ' ' && t instanceof HTMLElement && t.closest('button, input, label')) return false;
    if (t === position && e.key.startsWith('Arrow')) return false;
    e.preventDefault();
    if (!e.repeat || id !== 'watch-pause') actions[id]();
    return true;
  },
  watching() { return watching; },
  togglePause() { setPaused(!paused); },
};
