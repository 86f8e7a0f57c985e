// @ts-check
// The one way into the game's module (rovenda.js and rovenda.wasm, page_main.cpp's
// exports): every call the page makes of it goes through `Bridge`, typed here, and every
// call the module makes of the page is one of `PageImports`. Strings and the module's
// memory are handled here only.

/**
 * What the module calls (page_main.cpp's and web_host.cpp's EM_JS, as `Module.page`).
 * @typedef {object} PageImports
 * @property {() => number} audioTime the sound clock, in seconds
 * @property {(start: number, frequency: number, seconds: number) => void} tone
 * @property {(from: number) => void} cutTones
 * @property {() => boolean} keysComing
 * @property {(ms: number, wakeUp: () => void) => void} sleepUntilKey
 * @property {() => boolean} held
 * @property {(wakeUp: () => void) => void} whenFree
 * @property {(heap: Uint8Array, out: number, room: number) => number} takeKeys
 * @property {(at: number, width: number, height: number, rects: number, count: number) => void} show
 * @property {(status: number, message: string) => void} ended
 * @property {(id: number, at: number, into: number, size: number, wakeUp: (n: number) => void) => void} readRecording
 * @property {(keys: string) => void} gameStarted
 * @property {(score: number) => void} gameEnded
 * @property {(on: boolean) => void} gameSound
 * @property {() => void} lateTick
 * @property {(typing: boolean) => void} lineEntry
 * @property {(which: number) => void} keyChoice
 * @property {() => void} pollPads
 * @property {() => void} seekEnded
 * @property {(read: number) => void} ballStarted
 * @property {() => boolean} stopRequested
 */

/**
 * The module as emscripten makes it, with the exports the page uses.
 * @typedef {object} RawModule
 * @property {Uint8Array} HEAPU8
 * @property {Int32Array} HEAP32
 * @property {(ptr: number) => string} UTF8ToString
 * @property {(name: string, returns: string, types: string[], args: any[], options: { async: boolean }) => Promise<number>} ccall
 * @property {(size: number) => number} _malloc
 * @property {(withTrace: number) => number} _rovendaCreate
 * @property {(run: number) => void} _rovendaFree
 * @property {(run: number) => number} _rovendaRecording
 * @property {(run: number) => number} _rovendaTrace
 * @property {(run: number) => number} _rovendaScreenText
 * @property {(key: number, code: number, mods: number) => number} _rovendaKeyOf
 * @property {(run: number, code: number, packed: number) => void} _rovendaKeyHeld
 * @property {(run: number, code: number) => void} _rovendaKeyUp
 * @property {(run: number) => void} _rovendaAllUp
 * @property {() => number} _rovendaControlCount
 * @property {(i: number) => number} _rovendaControlName
 * @property {(i: number) => number} _rovendaControlIsKeypad
 * @property {(run: number, i: number, down: number) => number} _rovendaControl
 * @property {(run: number, index: number, buttons: number, x: number, y: number) => void} _rovendaPad
 * @property {(run: number, index: number) => void} _rovendaPadGone
 * @property {(run: number) => number} _rovendaPadValue
 * @property {(run: number) => number} _rovendaLineTyped
 * @property {(outW: number, outH: number, square: number, integerScale: number) => number} _rovendaPictureBox
 * @property {(volume: number, mute: number) => number} _rovendaVolumeLevel
 * @property {(run: number, paused: number) => void} _rovendaWatchPause
 * @property {(run: number, speed: number) => void} _rovendaWatchSpeed
 * @property {(run: number) => number} _rovendaWatchRead
 * @property {(run: number) => number} _rovendaWatchTicks
 * @property {(run: number) => number} _rovendaWatchEnd
 * @property {(run: number) => number} _rovendaWatchSeeking
 * @property {(run: number) => number} _rovendaWatchHolding
 * @property {(run: number, action: number) => number} _rovendaWatchAct
 * @property {(run: number, read: number) => number} _rovendaWatchTo
 * @property {(run: number) => number} _rovendaWatchPaused
 * @property {(run: number) => number} _rovendaWatchSpeedNow
 */

/** @typedef {{ x: number, y: number, w: number, h: number }} Box */
/** @typedef {{ name: string, keypad: boolean }} ControlInfo */

/** The controls of a replay watched, by the module's numbers (ReplayWatcher's WatchAction). */
export const watchActions = /** @type {const} */ (['pause', 'step', 'slower', 'faster', 'back-ball',
  'back-ten', 'forward-ten', 'forward-ball', 'home', 'end']);
/** @typedef {typeof watchActions[number]} WatchAction */

/** Which of the game's keys the key prompt asks for, by the module's numbers. */
export const keyChoices = /** @type {const} */ (['none', 'right', 'left', 'serve', 'sound']);

const encoder = new TextEncoder();
const namesRoom = 128;

export class Bridge {
  /** @param {RawModule} raw */
  constructor(raw) {
    this.raw = raw;
    this.names = 0;  // a buffer of the module's for the two names of a key
    /** @type {ControlInfo[]} the touch controls, in the module's order */
    this.controls = [];
    for (let i = 0, n = raw._rovendaControlCount(); i < n; i++) {
      this.controls.push({ name: raw.UTF8ToString(raw._rovendaControlName(i)), keypad: raw._rovendaControlIsKeypad(i) === 1 });
    }
  }

  get heap() { return this.raw.HEAPU8; }

  // ---- a run ----
  /** @param {boolean} withTrace @returns {number} */
  create(withTrace) { return this.raw._rovendaCreate(withTrace ? 1 : 0); }
  /**
   * Runs until the program ends; a replay of the page's recording `source` unless it is 0,
   * else a game, today's challenge when `daily`.
   * @param {number} run @param {number} source @param {string} name @param {number} speed
   * @param {boolean} daily
   */
  start(run, source, name, speed, daily) {
    return this.raw.ccall('rovendaRun', 'number', ['number', 'number', 'string', 'number', 'number'],
      [run, source, name, speed, daily ? 1 : 0], { async: true });
  }
  /** @param {number} run */
  free(run) { this.raw._rovendaFree(run); }
  /** The recording so far, which replays the run up to now. @param {number} run */
  recording(run) { return this.raw.UTF8ToString(this.raw._rovendaRecording(run)); }
  /** @param {number} run */
  trace(run) { return this.raw.UTF8ToString(this.raw._rovendaTrace(run)); }
  /** The text grid, 25 rows one a line. @param {number} run */
  screenText(run) { return this.raw.UTF8ToString(this.raw._rovendaScreenText(run)); }

  // ---- keys ----
  /**
   * A browser key's PC key string, packed (rovendaKeyOf): 0 for none, -1 for the page's
   * fullscreen key.
   * @param {string} key @param {string} code @param {number} mods
   */
  keyOf(key, code, mods) {
    const raw = this.raw;
    if (!this.names) this.names = raw._malloc(namesRoom);
    const k = encoder.encode(key);
    const c = encoder.encode(code);
    if (k.length + c.length + 2 > namesRoom) return 0;
    const heap = raw.HEAPU8;
    heap.set(k, this.names);
    heap[this.names + k.length] = 0;
    heap.set(c, this.names + k.length + 1);
    heap[this.names + k.length + 1 + c.length] = 0;
    return raw._rovendaKeyOf(this.names, this.names + k.length + 1, mods);
  }
  /** @param {number} run @param {number} code @param {number} packed */
  keyHeld(run, code, packed) { this.raw._rovendaKeyHeld(run, code, packed); }
  /** @param {number} run @param {number} code */
  keyUp(run, code) { this.raw._rovendaKeyUp(run, code); }
  /** @param {number} run */
  allUp(run) { this.raw._rovendaAllUp(run); }

  // ---- touch controls and pads ----
  /** @param {number} run @param {number} control @param {boolean} down */
  control(run, control, down) { return this.raw._rovendaControl(run, control, down ? 1 : 0) === 1; }
  /** @param {number} run @param {number} index @param {number} buttons @param {number} x @param {number} y */
  pad(run, index, buttons, x, y) { this.raw._rovendaPad(run, index, buttons, x, y); }
  /** @param {number} run @param {number} index */
  padGone(run, index) { this.raw._rovendaPadGone(run, index); }
  /** @param {number} run */
  padValue(run) { return this.raw._rovendaPadValue(run); }
  /** @param {number} run */
  lineTyped(run) { return this.raw._rovendaLineTyped(run) === 1; }

  // ---- the picture and the sound ----
  /**
   * The picture's box in an output of outW x outH device pixels.
   * @param {number} outW @param {number} outH @param {boolean} square @param {boolean} integerScale
   * @returns {Box}
   */
  pictureBox(outW, outH, square, integerScale) {
    const at = this.raw._rovendaPictureBox(outW, outH, square ? 1 : 0, integerScale ? 1 : 0) >> 2;
    const b = this.raw.HEAP32;
    return { x: b[at], y: b[at + 1], w: b[at + 2], h: b[at + 3] };
  }
  /** The frame's pixels, as RGBA words. @param {number} at @param {number} count */
  pixels(at, count) { return new Uint32Array(this.raw.HEAPU8.buffer, at, count); }
  /** The changed rectangles handed with a frame, x y w h each. @param {number} at @param {number} count */
  rects(at, count) { return this.raw.HEAP32.subarray(at >> 2, (at >> 2) + 4 * count); }
  /** @param {number} volume @param {boolean} mute */
  volumeLevel(volume, mute) { return this.raw._rovendaVolumeLevel(volume, mute ? 1 : 0); }

  // ---- a replay watched ----
  /** @param {number} run @param {boolean} paused */
  watchPause(run, paused) { this.raw._rovendaWatchPause(run, paused ? 1 : 0); }
  /** @param {number} run @param {number} speed */
  watchSpeed(run, speed) { this.raw._rovendaWatchSpeed(run, speed); }
  /** @param {number} run */
  watchRead(run) { return this.raw._rovendaWatchRead(run); }
  /** @param {number} run */
  watchTicks(run) { return this.raw._rovendaWatchTicks(run); }
  /** @param {number} run */
  watchEnd(run) { return this.raw._rovendaWatchEnd(run); }
  /** @param {number} run */
  watchSeeking(run) { return this.raw._rovendaWatchSeeking(run) === 1; }
  /** @param {number} run */
  watchHolding(run) { return this.raw._rovendaWatchHolding(run) === 1; }
  /** A control of the replay; false when no replay is under way. @param {number} run @param {WatchAction} action */
  watchAct(run, action) { return this.raw._rovendaWatchAct(run, watchActions.indexOf(action)) === 1; }
  /** To the read `read`, back or on. @param {number} run @param {number} read */
  watchTo(run, read) { return this.raw._rovendaWatchTo(run, read) === 1; }
  /** @param {number} run */
  watchPaused(run) { return this.raw._rovendaWatchPaused(run) === 1; }
  /** @param {number} run */
  watchSpeedNow(run) { return this.raw._rovendaWatchSpeedNow(run); }
}

/** @type {((options: object) => Promise<RawModule>) | null} */
let factory = null;

/**
 * Makes a module (a fresh one after one stopped). `files` names the module's two files as
 * this build has them; `onAbort` hears of the module stopping with an internal error.
 * @param {PageImports} page
 * @param {{ module: string, wasm: string }} files
 * @param {(what: string) => void} onAbort
 * @returns {Promise<Bridge>}
 */
export async function loadBridge(page, files, onAbort) {
  if (!factory) {
    const script = new URL(files.module, document.baseURI).href;
    factory = (await import(script)).default;
  }
  const make = /** @type {(options: object) => Promise<RawModule>} */ (factory);
  const raw = await make({
    page,
    locateFile: (/** @type {string} */ name) => (name.endsWith('.wasm') ? files.wasm : name),
    print: (/** @type {string} */ t) => console.log(t),
    printErr: (/** @type {string} */ t) => console.warn(t),
    onAbort: (/** @type {unknown} */ what) => onAbort(String(what)),
  });
  return new Bridge(raw);
}
