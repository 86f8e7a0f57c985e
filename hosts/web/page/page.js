// @ts-check
// The page around the game's module: the run and what it replays, the keys, the cover
// that waits for the first gesture, the pause, the buttons, and the messages over the
// picture when something goes wrong. The module calls in through `imports` (PageImports,
// bridge.js); the page calls it through the Bridge.

import { keyChoices, loadBridge } from './bridge.js';
import { games } from './games.js';
import { Input } from './input.js';
import { chosenKeysOf, isBrowserShortcut, isPauseKey, keyString, modifiers, startsTheGame } from './keys.js';
import { hideMessage, showMessage } from './messages.js';
import { pads } from './pad.js';
import { Picture } from './picture.js';
import { DownloadSource, FileSource } from './recordings.js';
import { keepBest, keepScore, showScores } from './scores.js';
import { link, looksLikeLink, read as readLink } from './share.js';
import { renderSchedule, Sound } from './sound.js';
import { recordingName } from './times.js';
import { touch } from './touch.js';
import { watch, watchState } from './watch.js';

/** @param {string} id */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
const pictureElement = $('screen');
const stage = $('stage');
const cover = $('cover');
const statusLine = $('status');
const pauseButton = /** @type {HTMLButtonElement} */ ($('pause'));
const params = new URLSearchParams(location.search);
// A touch screen's player taps; the keys are there too, if any.
const touchDevice = touch.touchDevice;

/** @typedef {FileSource | DownloadSource} Source */

// What the tests read out of the page (and the one name the page puts on `window`).
const hook = {
  state: 'loading',
  /** @type {number | null} */ firstFrameAt: null,
  frames: 0,
  lateTicks: 0,
  /** @type {{ start: number, frequency: number, seconds: number }[]} */ schedule: [],
  /** @type {string | null} */ error: null,
  paused: false,
  /** @type {number | undefined} */ status: undefined,
  /** @type {import('./bridge.js').Box | undefined} */ box: undefined,
  /** @type {{ width: number, height: number } | undefined} */ frameSize: undefined,
  lineTyped: false,
  /** @type {string} which of the game's keys is being chosen ('none' when none is) */
  keyChoice: 'none',
  /** @type {string | null} */ sharedLink: null,
  recording: () => (run && bridge ? bridge.recording(run) : ''),
  trace: () => (run && bridge ? bridge.trace(run) : ''),
  renderSchedule,
  games,
  /** @type {Input | null} */ input: null,
  watch: watchState,
};
/** @type {any} */ (window).rovenda = hook;

/** @param {string} text */
function setStatus(text) { statusLine.textContent = text; }

// Every message of a failure offers a way on: another game, another recording, or (with
// no module to run them) the page again.
/** @returns {import('./messages.js').Actions} */
function waysOn() {
  if (!bridge) return [['Try again', () => location.reload()]];
  return [['Play again', () => playAgain()], ['Replay a recording…', () => chooser.click()]];
}

/** @param {string} title @param {string} [detail] */
function fail(title, detail) {
  hook.state = 'failed';
  hook.error = detail ? title + ' ' + detail : title;
  pauseButton.disabled = true;
  showMessage('error', title, detail, waysOn());
  setStatus('Stopped');
  // A run still under way (the page's own error) ends at its next turn, and the message
  // stays.
  if (active) {
    stopRequested = true;
    paused = false;
    hook.paused = false;
    holdChanged();
    wakeForKey();
  }
}

// ---- options from the address, as the window's command line has them ----
/** @type {string[]} what the address asked that the page does not take, said at the start */
const refusedParams = [];
/** @param {string} name @param {number} low @param {number} high @param {number} fallback */
function numberParam(name, low, high, fallback) {
  if (!params.has(name)) return fallback;
  const text = params.get(name) || '';
  const v = Number(text);
  if (text.trim() !== '' && Number.isFinite(v) && v >= low && v <= high) return v;
  refusedParams.push('?' + name + '=' + text.slice(0, 20) + ' is not taken (a number from ' + low + ' to ' + high + '): ' + fallback + ' instead');
  return fallback;
}
const speed = numberParam('speed', 0.25, 8, 1);
const withTrace = params.has('trace');

// ---- the picture ----
const picture = new Picture(pictureElement, stage,
  { square: params.get('aspect') === 'square', integerScale: params.has('integer-scale') },
  () => touch.inset(),
  (box, size) => {
    hook.box = box;
    hook.frameSize = size;
    touch.placed();
  },
  () => {
    hook.frames++;
    if (hook.firstFrameAt === null) hook.firstFrameAt = performance.now();
  });
new ResizeObserver(() => picture.fit()).observe(stage);

// ---- the keys ----
// The page takes a key only while a game is played and reads keys: the cover, the pause,
// the end and a replay leave every key to the browser but the page's own (Pause,
// Alt+Enter). In play it takes every key the game can read, except the browser's reload,
// address bar, find, zoom, full screen and developer tools, unless the player chose that
// very key at the game's key prompts (or is choosing one now).
// A held key repeats by the module's key repeat, the same as the window's: the script
// tells it which key went down and came up.
const bufferRoom = 15;    // the keyboard buffer holds no more
/** @type {string[]} */
const typed = [];
let started = false;      // the first gesture came
let paused = false;
/** @type {Set<string>} */
let chosenKeys = new Set();  // the keys of the game under way
/** @type {Map<string, number>} */
const codes = new Map();  // the physical keys' names as numbers, for the module
/** @param {string} code */
function codeNumber(code) {
  if (!codes.has(code)) codes.set(code, codes.size + 1);
  return /** @type {number} */ (codes.get(code));
}
function allUp() { if (run && bridge) bridge.allUp(run); }

/** @type {(() => void) | null} the run sleeping until a key, or its time is up */
let keyWaiter = null;

/** @param {string} k */
function typeKey(k) {
  if (typed.length < bufferRoom) typed.push(k);
  wakeForKey();
}
function wakeForKey() {
  if (keyWaiter) keyWaiter();
}

// The game asks for a key of its own: whatever is pressed may become one.
function atKeyPrompt() { return hook.keyChoice !== 'none'; }

// A played game takes keys now.
function takingKeys() {
  return started && !paused && hook.state === 'running' && !replaying();
}

/** @param {EventTarget | null} target */
function onControl(target) {
  return target instanceof HTMLElement && target !== pictureElement && target.closest('button, input, select, textarea, a, label') !== null;
}

window.addEventListener('keydown', (e) => {
  // An open dialog (the kept games) has the keys; the game behind it is paused.
  if (e.target instanceof Element && e.target.closest('dialog[open]')) return;
  // Alt+Enter is the page's wherever it is: on the cover, paused, at the end.
  if (e.key === 'Enter' && e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey) {
    e.preventDefault();
    if (!e.repeat) toggleFullscreen();
    return;
  }
  if (isPauseKey(e)) {
    if (watch.watching() && started) {
      e.preventDefault();
      if (!e.repeat) watch.togglePause();
      return;
    }
    if (!e.repeat && hook.state === 'running' && started) {
      e.preventDefault();
      setPaused(!paused);
    }
    return;
  }
  if (hook.state === 'running' && !started) {
    if (onControl(e.target) || !startsTheGame(e)) return;
    e.preventDefault();
    if (!e.repeat) start();
    return;
  }
  if (hook.state !== 'running' || paused || !bridge) return;
  if (watch.watching() && watch.key(e)) return;
  // The key table is the module's, shared with the program's other hosts.
  const packed = bridge.keyOf(e.key, e.code, modifiers(e));
  if (packed === -1) {
    e.preventDefault();
    if (!e.repeat) toggleFullscreen();
    return;
  }
  if (packed === 0 || replaying()) return;
  // A button or the file chooser keeps Tab, Enter and Space; any other key goes to the
  // game, which takes the focus back: no control holds the keys from it.
  if (onControl(e.target)) {
    if (['Tab', 'Enter', ' '].includes(e.key)) return;
    pictureElement.focus({ preventScroll: true });
  }
  const k = keyString(packed);
  if (isBrowserShortcut(e) && !chosenKeys.has(k) && !atKeyPrompt()) return;
  e.preventDefault();
  // The browser's own repeat is not ours: ours has the same delay and rate everywhere.
  if (e.repeat) return;
  typeKey(k);
  if (run) bridge.keyHeld(run, codeNumber(e.code), packed);
});
window.addEventListener('keyup', (e) => { if (run && bridge) bridge.keyUp(run, codeNumber(e.code)); });
// A played game pauses when the window loses the focus, as the window's does; a replay
// is watched, and goes on.
window.addEventListener('blur', () => {
  allUp();
  if (takingKeys()) setPaused(true);
});

// ---- the sound ----
// The run holds while the page is hidden, while paused, and before the first gesture.
function runHeld() { return document.hidden || !started || paused; }
const sound = new Sound(runHeld);
sound.muted = params.has('mute');

// The button mutes the page; the game's own sound is off at the start of each game
// until its sound key is pressed, and the status line says so meanwhile.
/** @param {boolean} m */
function setMuted(m) {
  sound.setMuted(m);
  const b = $('mute');
  b.textContent = m ? 'Page sound: muted' : 'Page sound: on';
  b.setAttribute('aria-pressed', String(m));
}

// ---- what the module calls ----
/** @type {(() => void)[]} */
let freeWaiters = [];
let gameSound = false;  // the game's own sound, turned on by its sound key
let stopRequested = false;

/** @type {import('./bridge.js').PageImports} */
const imports = {
  audioTime() { return sound.time(); },
  tone(start, frequency, seconds) {
    if (hook.schedule.length < 20000) hook.schedule.push({ start, frequency, seconds });
    sound.tone(start, frequency, seconds);
  },
  cutTones(from) {
    from = sound.cut(from);
    const s = hook.schedule;
    while (s.length && s[s.length - 1].start >= from) s.pop();
    const last = s[s.length - 1];
    if (last && last.start + last.seconds > from) last.seconds = from - last.start;
  },
  keysComing() { return typed.length > 0; },
  sleepUntilKey(ms, wakeUp) {
    /** @type {ReturnType<typeof setTimeout> | undefined} */
    let timer;
    const waiter = () => {
      keyWaiter = null;
      clearTimeout(timer);
      wakeUp();
    };
    keyWaiter = waiter;
    timer = setTimeout(waiter, Math.max(0, ms));
  },
  held: runHeld,
  whenFree(wakeUp) { freeWaiters.push(wakeUp); },
  takeKeys(heap, out, room) {
    sound.restIfSilent();
    let n = 0;
    while (typed.length && n + 1 + typed[0].length <= room) {
      const k = /** @type {string} */ (typed.shift());
      heap[out + n++] = k.length;
      for (let i = 0; i < k.length; i++) heap[out + n++] = k.charCodeAt(i);
    }
    if (n > 0) games.keysTaken();
    return n;
  },
  // Painted at once: the run hands over at most one frame a tick, and a desynchronized
  // canvas needs no animation frame (which costs a browser without a GPU more).
  show(at, width, height, rects, count) { picture.show(at, width, height, rects, count); },
  ended(status, message) { runEnded(status, message); },
  readRecording(id, at, into, size, wakeUp) {
    const s = sources.get(id);
    if (!s || !bridge) return wakeUp(-1);
    const b = bridge;
    s.readInto(() => b.heap, at, into, size, wakeUp);
  },
  gameStarted(keys) {
    chosenKeys = chosenKeysOf(keys);
    gameSound = false;
    gameOver = false;
    gameThisRun = true;
    showSaving();
    showRunning();
    if (!replaying()) games.gameStarted();
  },
  gameEnded(score) {
    gameOver = true;
    showRunning();
    if (!replaying()) {
      keepScore($('scores'), score);
      games.gameEnded(score);
    }
  },
  gameSound(on) {
    gameSound = on;
    showRunning();
  },
  lateTick() { hook.lateTicks++; },
  // The number prompt starts or ends reading a typed line (the touch keypad's cue).
  lineEntry(typing) {
    hook.lineTyped = typing;
    touch.lineEntry(typing);
    showRunning();
    window.dispatchEvent(new CustomEvent('rovenda-line', { detail: { typing } }));
  },
  // The key prompt asks for one of the game's keys, or has it.
  keyChoice(which) {
    hook.keyChoice = keyChoices[which] || 'none';
    touch.keyChoice(hook.keyChoice);
    showRunning();
  },
  // The host's tick: the pads are read now (input.pollPads is set by whoever reads them).
  pollPads() { if (input.pollPads) input.pollPads(); },
  seekEnded() { watch.seekEnded(); },
  ballStarted(read) { watch.ballStarted(read); },
  stopRequested() {
    const s = stopRequested;
    stopRequested = false;
    return s;
  },
};

const input = new Input(() => bridge, () => run, wakeForKey);
hook.input = input;

function wakeWaiters() {
  if (runHeld()) return;
  const waiters = freeWaiters;
  freeWaiters = [];
  for (const w of waiters) w();
}

// Holds or frees the run: the audio clock stops with the game, so the queue keeps what it
// has; without Web Audio the page clock leaves the time out.
// A browser lets a page's sound start only after a click, a tap or a key (a pad's button
// is none of them), and holds the audio clock until then: a run whose sound cannot start
// at once plays silently on the page's own clock instead of waiting on it, and the sound
// is tried again at the next run.
const soundStartWait = 200;  // ms
let soundWaits = false;
function holdChanged() {
  if (runHeld()) allUp();
  const resumed = sound.holdChanged();
  if (runHeld() || !sound.audio || sound.ran) {
    resumed.then(wakeWaiters, wakeWaiters);
    return;
  }
  const refused = new Promise((resolve) => setTimeout(resolve, soundStartWait, 'refused'));
  Promise.race([resumed, refused]).then((r) => {
    if (r === 'refused' && sound.audio && sound.audio.state !== 'running' && !sound.ran) {
      sound.stop();
      soundWaits = true;
      showRunning();
    }
    wakeWaiters();
  }, wakeWaiters);
}

// A played game that loses the page (another tab, a minimised window) stays paused until
// the player goes on; a replay holds only while hidden, as the window's does when
// minimised.
document.addEventListener('visibilitychange', () => {
  if (document.hidden) games.flush();
  if (document.hidden && takingKeys()) setPaused(true);
  document.title = document.hidden || paused ? 'Rovenda (paused)' : 'Rovenda';
  if (document.hidden && hook.state === 'running' && started && !paused) setStatus('Paused while the page is hidden');
  else showRunning();
  holdChanged();
});

/** @param {boolean} p */
function setPaused(p) {
  if (p === paused || (p && (hook.state !== 'running' || !started))) return;
  paused = p;
  hook.paused = p;
  // Keys typed meanwhile are not the game's.
  typed.length = 0;
  allUp();
  document.title = paused ? 'Rovenda (paused)' : 'Rovenda';
  pauseButton.textContent = paused ? 'Go on' : 'Pause';
  pauseButton.setAttribute('aria-pressed', String(paused));
  if (paused) {
    showMessage('paused', 'Paused', 'Press Pause, or the Go on button, to go on.', [['Go on', () => setPaused(false)]]);
    setStatus('Paused');
  } else {
    hideMessage();
    showRunning();
    pictureElement.focus({ preventScroll: true });
  }
  holdChanged();
}

// ---- the run ----
/** @type {import('./bridge.js').Bridge | null} */
let bridge = null;
let run = 0;              // the module's run, while there is one
/** @type {Source | null} the recording the run replays, if any */
let source = null;
let sourceId = 0;
/** @type {Map<number, Source>} what the module's readers read, by number */
const sources = new Map();
let active = false;       // a run is under way in the module (even behind a message)
/**
 * What to run once the run going on has ended; or what to say instead (`failure`).
 * @type {{ source: Source | null, failure?: string } | null}
 */
let pending = null;

function replaying() { return source !== null; }

let gameThisRun = false;  // a game started in the run played now
let gameOver = false;     // its last game ended: the question is asked

// What acts now is shown, and only that: the touch controls and Pause while a run is
// under way and not replayed, "Download" and "Copy link" once there is a game to save
// (in a replay, the recording watched).
function showSaving() {
  const some = replaying() ? Boolean(source && source.again()) : gameThisRun;
  for (const id of ['download', 'copy-link']) /** @type {HTMLButtonElement} */ ($(id)).disabled = !some;
}
function showPlaying() {
  const playing = active && !replaying();
  touch.setActive(playing);
  pauseButton.hidden = !playing;
  // While a game is played a swipe over the stage moves no page, and zooms or selects
  // nothing.
  document.documentElement.classList.toggle('playing', playing && started && !paused);
}

function showRunning() {
  if (hook.state !== 'running' || paused) return;
  if (!started) setStatus(touchDevice ? 'Ready: tap to start' : 'Ready: click or press a key to start');
  else if (source) setStatus('Replaying ' + source.name);
  else if (!sound.available) setStatus('Playing, without sound: this browser has no Web Audio');
  else if (soundWaits) setStatus('Playing, without sound: a browser starts a page\'s sound only after a click, a tap or a key (then from the next game on)');
  else if (hook.keyChoice !== 'none') setStatus('Choosing the keys: each different from the others');
  else if (hook.lineTyped) setStatus('Type how good you are, 1 to 10, then Enter');
  else if (gameOver) setStatus('The game is over: y plays another, n ends');
  else if (!gameSound) setStatus('Playing: the game\'s sound is off until you press your sound key');
  else setStatus('Playing');
}

// Runs the program: a game to play, or the replay of `next` (a FileSource or an opened
// DownloadSource). A run going on ends at its next turn first.
/** @param {Source | null} next */
function runNext(next) {
  if (!bridge) return;
  if (active) {
    pending = { source: next };
    if (paused) setPaused(false);  // the run must come to its next turn
    stopRequested = true;
    if (source) source.close();  // a read under way ends at once
    wakeForKey();
    return;
  }
  startRun(next);
}

/** @param {Source | null} next */
function startRun(next) {
  const b = /** @type {import('./bridge.js').Bridge} */ (bridge);
  if (run) b.free(run);  // it has ended
  if (soundWaits) {
    soundWaits = false;
    sound.start();
    setMuted(sound.muted);
  }
  run = b.create(withTrace);
  runStartedAt = Date.now();
  source = next;
  const id = next ? ++sourceId : 0;
  if (next) sources.set(id, next);
  active = true;
  hook.state = 'running';
  hook.status = undefined;
  hook.error = null;
  hook.keyChoice = 'none';
  paused = false;
  hook.paused = false;
  pauseButton.textContent = 'Pause';
  pauseButton.disabled = false;
  chosenKeys = new Set();
  gameSound = false;
  gameThisRun = false;
  gameOver = false;
  games.runStarted(Boolean(next));
  hideMessage();
  if (!started) cover.hidden = false;
  showRunning();
  if (next instanceof DownloadSource) setStatus('Reading ' + next.name + '…');
  showPlaying();
  showSaving();
  watch.runStarting(next !== null);
  b.start(run, id, next ? next.name.slice(-200) : '', speed);
}

// What a run that ended with `status` tells the player.
/** @param {number} status @param {string} message @param {Source | null} ended @returns {[string, string]} */
function endMessage(status, message, ended) {
  const detail = (message || 'the program stopped') + ' (exit status ' + status + ')';
  if (status !== 2 || !ended) return ['The game stopped with an error.', detail];
  if (ended.error) return [ended.error.title, ended.error.detail];
  if (/larger than/.test(message)) return ['The recording is larger than 1 GiB: too large to replay.', detail];
  if (/unsupported recording version/.test(message)) return ['This recording was made by a newer version of Rovenda: this page cannot replay it.', detail];
  if (/no time reading left|no time left|time of day/i.test(message)) return ['The recording ends before its game does: it cannot be replayed to its end.', detail];
  /** @type {Record<string, string>} */
  const what = {
    empty: 'That file is empty: it is not a Rovenda recording.',
    binary: 'That file is not a Rovenda recording: it is not text.',
    html: 'That is a web page, not a Rovenda recording.',
    text: 'That file is not a Rovenda recording.',
    recording: 'The recording is damaged and cannot be replayed.',
  };
  return [what[ended.kind()], detail];
}

/** @param {number} status @param {string} message */
function runEnded(status, message) {
  games.runEnded();
  active = false;
  hook.keyChoice = 'none';
  // The controls stay for the run that follows a jump back.
  watch.runEnded(pending !== null);
  if (!pending) showPlaying();
  const ended = source;
  if (ended) {
    ended.close();
    for (const [id, s] of sources) if (s === ended) sources.delete(id);
  }
  const failedMeanwhile = hook.state === 'failed';
  hook.state = 'ended';
  hook.status = status;
  pauseButton.disabled = true;
  if (pending) {
    const { source: next, failure } = pending;
    pending = null;
    if (failure) fail(failure);
    else setTimeout(() => startRun(next), 0);
    return;
  }
  if (failedMeanwhile) {
    hook.state = 'failed';
    return;
  }
  const again = ended && ended.again();
  if (status === 0 && ended) {
    /** @type {import('./messages.js').Actions} */
    const actions = again ? [['Replay again', () => runNext(again)]] : [];
    showMessage('ended', 'The replay has ended.', ended.name, actions.concat([['Play a game', () => playAgain()]]));
    setStatus('The replay has ended');
  } else if (status === 0) {
    showMessage('ended', 'The program has ended.', null, [['Play again', () => playAgain()]]);
    setStatus('The program has ended');
  } else {
    const [title, detail] = endMessage(status, message, ended);
    fail(title, detail);
  }
}

// A fresh game; after a failure that took the module down, a fresh module first.
async function playAgain() {
  if (!bridge && !(await loadModule())) return;
  runNext(null);
}

// The cover's click or key: the game starts, and with it the sound (a browser lets a
// page's audio start only from a gesture).
function start() {
  if (started || !bridge || hook.state !== 'running') return;
  gestured();
  pictureElement.focus({ preventScroll: true });
}

function gestured() {
  if (started) return;
  started = true;
  cover.hidden = true;
  sound.start();
  setMuted(sound.muted);
  showPlaying();
  showRunning();
  holdChanged();
}

const refit = () => picture.fit();
if (touchDevice) /** @type {HTMLElement} */ (cover.firstElementChild).textContent = 'Tap to start';
touch.attach({ stage, input, refit, box: () => hook.box || null });
pads.attach({ stage, input, start: () => start(), started: () => started, box: () => hook.box || null });

// While a game is played a finger moving over the stage (the picture, the room between
// the controls) moves neither the page nor its zoom: the game stays in sight.
stage.addEventListener('touchmove', (e) => {
  if (document.documentElement.classList.contains('playing')) e.preventDefault();
}, { passive: false });

cover.addEventListener('click', start);
pictureElement.addEventListener('click', start);
pictureElement.tabIndex = 0;

showScores($('scores'));

// ---- the text screen, for screen readers ----
// The rows of the text grid, each one element of a live region: a row that changes (a
// prompt, the status row) is read out.
/** @type {HTMLElement[]} */
const textRows = [];
function mirrorText() {
  if (!run || !bridge || hook.state !== 'running') return;
  const lines = bridge.screenText(run).split('\n').slice(0, 25);
  const region = $('screen-text');
  while (textRows.length < lines.length) {
    const row = document.createElement('div');
    region.appendChild(row);
    textRows.push(row);
  }
  lines.forEach((line, i) => {
    const text = line.trim();
    if (textRows[i].textContent !== text) textRows[i].textContent = text;
  });
}
setInterval(mirrorText, 500);

// ---- the buttons ----
function toggleFullscreen() {
  // The page's main part: the picture and the bar below it, with Pause and this button.
  if (document.fullscreenElement) document.exitFullscreen();
  else if (document.fullscreenEnabled) $('app').requestFullscreen().catch(() => {});
}

watch.attach({
  bridge: () => /** @type {import('./bridge.js').Bridge} */ (bridge),
  run: () => run,
  speed,
});

// What "Download" and "Copy link" give: in a replay the whole recording watched, under
// the name it came with; else the run played so far, named by its start.
let runStartedAt = Date.now();
function toSave() {
  if (replaying()) {
    const whole = source && source.again();
    return whole ? { blob: whole.blob, name: whole.fileName, what: 'the recording watched' } : null;
  }
  const text = gameThisRun ? hook.recording() : '';
  return text ? { blob: new Blob([text], { type: 'text/plain' }), name: recordingName(runStartedAt, null), what: 'this game' } : null;
}

function download() {
  const saved = toSave();
  if (!saved) return;
  const url = URL.createObjectURL(saved.blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = saved.name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// "Copy link": as a link, on the clipboard (or shown, where the browser keeps the
// clipboard to itself).
async function copyLink() {
  const saved = toSave();
  if (!saved) return;
  const url = await link(saved.blob, location.href);
  hook.sharedLink = url;
  try {
    await navigator.clipboard.writeText(url);
    setStatus('Link copied: it replays ' + saved.what);
  } catch (err) {
    setStatus('The link to ' + saved.what + ': ' + url);
  }
}
$('copy-link').addEventListener('click', (e) => {
  /** @type {HTMLElement} */ (e.currentTarget).blur();  // keys go to the game, not to the button
  copyLink();
});

// A button clicked with the mouse in play gives the keys back to the game.
/** @param {HTMLElement} button */
function backToGame(button) {
  if (takingKeys()) pictureElement.focus({ preventScroll: true });
  else if (document.activeElement === button && !button.matches(':focus-visible')) button.blur();
}
for (const id of ['pause', 'mute', 'fullscreen', 'download']) {
  $(id).addEventListener('click', (e) => {
    const button = /** @type {HTMLElement} */ (e.currentTarget);
    if (id === 'pause' && watch.watching()) watch.togglePause();
    else if (id === 'pause') setPaused(!paused);
    else if (id === 'mute') setMuted(!sound.muted);
    else if (id === 'fullscreen') toggleFullscreen();
    else download();
    if (id !== 'pause') backToGame(button);
  });
}
const chooser = /** @type {HTMLInputElement} */ ($('replay'));
chooser.addEventListener('change', () => {
  const file = chooser.files && chooser.files[0];
  chooser.value = '';  // the same file chosen again is a change too
  if (!file || !bridge) return;
  const chosen = new FileSource(file, file.name, file.name);
  gestured();  // choosing a file is a gesture
  // A game under way is not dropped unasked: it is paused, and the player says.
  if (active && !replaying() && gameThisRun && !gameOver && hook.state === 'running') {
    setPaused(true);
    showMessage('question', 'Replay ' + file.name.slice(0, 80) + '?',
      'The game under way ends here; it stays kept in Games.',
      [['Replay it', () => runNext(chosen)], ['Go on playing', () => setPaused(false)]]);
    return;
  }
  runNext(chosen);
});
// A cancelled dialog leaves the focus on the chooser: the game's keys go back to it.
chooser.addEventListener('cancel', () => { if (started) pictureElement.focus({ preventScroll: true }); });
setMuted(sound.muted);
window.addEventListener('pagehide', () => games.flush());
games.attach({
  recording: hook.recording,
  held: runHeld,
  // A kept game replayed: the list's button is a gesture, as choosing a file is.
  /** @param {string} text @param {string} name @param {string} fileName */
  replay(text, name, fileName) {
    if (!bridge) return;
    gestured();
    runNext(new FileSource(new Blob([text]), name, fileName));
  },
  // The list takes the keys while it is open.
  pause() { if (takingKeys()) setPaused(true); },
  status: setStatus,
  // The best kept went: the bar's best is the best still kept.
  /** @param {number | null} best */
  bestChanged(best) { keepBest($('scores'), best); },
});

// ---- loading ----
// The module's files, by the names the build gave them (index.html says).
const files = (() => {
  const script = /** @type {HTMLElement | null} */ (document.querySelector('script[data-module]'));
  return { module: (script && script.dataset.module) || 'rovenda.js', wasm: (script && script.dataset.wasm) || 'rovenda.wasm' };
})();

// Makes the module, or a fresh one after one stopped; false when it cannot be had.
async function loadModule() {
  try {
    run = 0;
    picture.attach(null);
    bridge = await loadBridge(imports, files, (what) => {
      bridge = null;
      picture.attach(null);
      active = false;
      run = 0;
      source = null;
      pending = null;
      fail('The game stopped with an internal error.', what);
    });
    picture.attach(bridge);
    sound.volume = bridge.volumeLevel(100, false);
    return true;
  } catch (err) {
    bridge = null;
    fail('Rovenda could not be loaded.', String(err instanceof Error ? err.message : err));
    return false;
  }
}

async function load() {
  // A page opened as a file never gets here: index.html says what to do then.
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    fail('This browser cannot run Rovenda: it has no WebAssembly.');
    return;
  }
  const replayUrl = params.get('replay');
  /** @type {DownloadSource | null} */
  let fetched = null;
  if (replayUrl) {
    const d = new DownloadSource(replayUrl);
    fetched = d;
    d.onProgress = (bytes, all) => {
      if (source !== d) return;
      if (all) showRunning();
      else setStatus('Reading ' + replayUrl + ': ' + (bytes / 1048576).toFixed(1) + ' MB');
    };
  }
  // A shared link replays the recording it holds; a broken one is answered once the
  // module is there, so that its message can offer the ways on.
  /** @type {FileSource | null} */
  let shared = null;
  /** @type {string | null} */
  let broken = null;
  if (!fetched && looksLikeLink(location.hash)) {
    try {
      shared = await sharedSource(location.hash);
    } catch (err) {
      broken = err instanceof Error ? err.message : String(err);
    }
  }
  // The module and the recording come at the same time.
  const opened = fetched ? fetched.open().then(() => null, (err) => err) : Promise.resolve(null);
  if (!(await loadModule())) return;
  const refused = await opened;
  if (refused) {
    fail(refused.title, refused.detail);
  } else if (broken) {
    fail(broken);
  } else {
    startRun(fetched || shared);
    if (refusedParams.length) setStatus(refusedParams.join('; '));
  }
  keepForOffline();
}

/** The recording a link holds, as a source to replay. @param {string} hash */
async function sharedSource(hash) {
  const bytes = /** @type {Uint8Array} */ (await readLink(hash));
  return new FileSource(new Blob([bytes]), 'the shared link', 'rovenda-shared.rec');
}

// A link pasted into the address of a page already open replays too.
window.addEventListener('hashchange', async () => {
  if (!looksLikeLink(location.hash) || !bridge) return;
  try {
    const next = await sharedSource(location.hash);
    runNext(next);
  } catch (err) {
    const why = err instanceof Error ? err.message : String(err);
    if (!active) {
      fail(why);
      return;
    }
    // The run under way ends first; then the message, with its ways on.
    runNext(null);
    if (pending) pending.failure = why;
  }
});

// The service worker keeps this build for visits without a network; it is registered
// once the game is up, so that it takes nothing from the first frame.
function keepForOffline() {
  if (!('serviceWorker' in navigator)) return;
  navigator.serviceWorker.register('sw.js').catch((err) => console.warn('No offline copy: ' + err.message));
}

window.addEventListener('error', (e) => {
  if (hook.state !== 'failed') fail('Something went wrong in the page.', String(e.message));
});
window.addEventListener('unhandledrejection', (e) => {
  if (hook.state !== 'failed') fail('Something went wrong in the page.', String(e.reason && e.reason.message ? e.reason.message : e.reason));
});
load();
