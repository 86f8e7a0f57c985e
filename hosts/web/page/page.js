// The page around the game's module: the canvas, the keys, the sound through Web Audio,
// the cover that waits for the first gesture, the pause, the buttons, and the messages
// over the picture when something goes wrong. The module calls in through `page`
// (Module.page); the recordings it replays come from recordings.js.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const picture = $('screen');  // the picture: a stack of canvases
  const stage = $('stage');
  const cover = $('cover');
  const statusLine = $('status');
  const params = new URLSearchParams(location.search);
  const { FileSource, DownloadSource, SourceError } = window.RovendaRecordings;
  const touch = window.rovendaTouch || null;  // touch.js: the controls of a touch screen
  const pad = window.rovendaPad || null;      // pad.js: game pads
  const watch = window.rovendaWatch || null;  // watch.js: the controls of a replay watched
  // A touch screen's player taps; the keys are there too, if any.
  const touchDevice = touch !== null && touch.touchDevice;
  // The games the page keeps (games.js) hear of the played runs' events.
  const games = window.RovendaGames;

  // What the tests read out of the page.
  const hook = (window.rovenda = {
    state: 'loading',
    firstFrameAt: null,
    frames: 0,
    lateTicks: 0,
    schedule: [],
    error: null,
    paused: false,
  });

  function setStatus(text) { statusLine.textContent = text; }

  // ---- the messages over the picture ----
  // What matters to the player (an error, the end, the pause) is said over the picture in
  // the player's words, with the technical line beneath, and the buttons that go on.
  const messageBox = $('message');
  function showMessage(kind, title, detail, actions) {
    messageBox.dataset.kind = kind;
    $('message-title').textContent = title;
    $('message-detail').textContent = detail || '';
    $('message-detail').hidden = !detail;
    const buttons = $('message-actions');
    buttons.replaceChildren();
    for (const [label, act] of actions || []) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.addEventListener('click', (e) => {
        e.stopPropagation();
        act();
      });
      buttons.appendChild(b);
    }
    messageBox.hidden = false;
    cover.hidden = true;
    const first = buttons.querySelector('button');
    if (first) first.focus({ preventScroll: true });
  }
  function hideMessage() {
    messageBox.hidden = true;
    delete messageBox.dataset.kind;
  }

  function fail(title, detail) {
    hook.state = 'failed';
    hook.error = detail ? title + ' ' + detail : title;
    $('pause').disabled = true;
    showMessage('error', title, detail, module ? [['Play again', () => playAgain()]] : []);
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
  function numberParam(name, low, high, fallback) {
    if (!params.has(name)) return fallback;
    const v = Number(params.get(name));
    return Number.isFinite(v) && v >= low && v <= high ? v : fallback;
  }
  const speed = numberParam('speed', 0.25, 8, 1);
  const squarePixels = params.get('aspect') === 'square';
  const integerScale = params.has('integer-scale');
  const withTrace = params.has('trace');

  // ---- the screen ----
  // The picture holds the frame enlarged by whole numbers without smoothing (every
  // screen pixel the same size), and the browser fits that to the picture's box smoothly
  // as it composes the page, so an edge blends over one line at most. The script
  // enlarges only the rectangles that changed, reading them where the module keeps its
  // frame, into one image of the picture's size made once, and hands each to the
  // canvases it falls on: a frame makes no garbage, and the browser redraws no more of
  // the page than that.
  // The picture is a stack of canvases, each a band of the screen's rows: the browser
  // copies the whole of a canvas that was drawn on for each frame it sends, so a ball
  // moving costs the copy of two or three bands, not of the picture (eight bands cost less
  // than ten or five in all: each is also one more surface for the browser to compose).
  // Each band's edges are on whole device pixels, so the bands meet without a seam.
  // Desynchronized: the canvases go to the screen without waiting for the page's next
  // frame, which halves what a frame costs a browser without a GPU.
  const bandRows = 25;      // screen rows a band: eight of them
  const bands = [];         // { canvas, ctx }, from the top
  let frame = null;         // the module's frame: width, height, pixels (RGBA words)
  let frameAt = 0;          // where it is in the module's memory
  let image = null;         // the picture, enlarged
  let imageWords = null;    // the same, as RGBA words
  let box = { x: 0, y: 0, w: 0, h: 0 };  // where it is shown, in device pixels
  let kx = 1;               // the whole-number enlargement of each axis
  let ky = 1;

  // The box is the module's, decided alike for every host (hosts/core/picture_box.h).
  function pictureBox(outW, outH) {
    const at = module._rovendaPictureBox(outW, outH, squarePixels ? 1 : 0, integerScale ? 1 : 0) >> 2;
    const b = module.HEAP32;
    return { x: b[at], y: b[at + 1], w: b[at + 2], h: b[at + 3] };
  }

  // Screen pixels x..x+w, y..y+h onto the picture, each kx by ky canvas pixels.
  function paintRect(x, y, w, h) {
    const fw = frame.width;
    const W = fw * kx;
    const pixels = frame.pixels;
    const out = imageWords;
    for (let r = y; r < y + h; r++) {
      const line = r * ky * W + x * kx;
      let o = line;
      for (let from = r * fw + x, end = from + w; from < end; from++) {
        const v = pixels[from];
        for (let i = 0; i < kx; i++) out[o++] = v;
      }
      for (let j = 1; j < ky; j++) out.copyWithin(line + j * W, line, line + w * kx);
    }
    for (let i = Math.floor(y / bandRows); i * bandRows < y + h; i++) {
      const top = Math.max(y, i * bandRows);
      const bottom = Math.min(y + h, (i + 1) * bandRows);
      bands[i].ctx.putImageData(image, 0, -i * bandRows * ky, x * kx, top * ky, w * kx, (bottom - top) * ky);
    }
  }

  function painted() {
    hook.frames++;
    if (hook.firstFrameAt === null) hook.firstFrameAt = performance.now();
  }

  // Places the picture in the stage for the frame's size and the stage's, and paints it
  // whole.
  function fit() {
    if (!frame || !module) return;
    const dpr = window.devicePixelRatio || 1;
    // The touch controls' room, beside or below the picture, is not the picture's.
    const inset = touch ? touch.inset() : { left: 0, right: 0, bottom: 0 };
    const outW = Math.max(1, Math.round((stage.clientWidth - inset.left - inset.right) * dpr));
    const outH = Math.max(1, Math.round((stage.clientHeight - inset.bottom) * dpr));
    const fw = frame.width;
    const fh = frame.height;
    box = pictureBox(outW, outH);
    box.x += Math.round(inset.left * dpr);
    kx = Math.max(1, Math.floor(box.w / fw));
    ky = Math.max(1, Math.floor(box.h / fh));
    if (!image || image.width !== fw * kx || image.height !== fh * ky) {
      image = new ImageData(fw * kx, fh * ky);
      imageWords = new Uint32Array(image.data.buffer);
    }
    const style = picture.style;
    style.left = box.x / dpr + 'px';
    style.top = box.y / dpr + 'px';
    style.width = box.w / dpr + 'px';
    style.height = box.h / dpr + 'px';
    const count = Math.ceil(fh / bandRows);
    while (bands.length < count) {
      const c = document.createElement('canvas');
      picture.appendChild(c);
      bands.push({ canvas: c, ctx: c.getContext('2d', { alpha: false, desynchronized: true }) });
    }
    while (bands.length > count) bands.pop().canvas.remove();
    for (let i = 0; i < count; i++) {
      const c = bands[i].canvas;
      const rows = Math.min(bandRows, fh - i * bandRows);
      if (c.width !== fw * kx || c.height !== rows * ky) {
        c.width = fw * kx;
        c.height = rows * ky;
      }
      // Its share of the box, from one whole device pixel to another.
      const top = Math.round(i * bandRows * box.h / fh);
      const bottom = Math.round((i * bandRows + rows) * box.h / fh);
      c.style.top = top / dpr + 'px';
      c.style.width = box.w / dpr + 'px';
      c.style.height = (bottom - top) / dpr + 'px';
    }
    hook.box = box;
    hook.frameSize = { width: fw, height: fh };
    paintRect(0, 0, fw, fh);
    painted();
  }

  // A frame from the module: RGBA at `at` in its memory, `count` rectangles of it
  // changed (x, y, w, h each, at `rects`), and those are painted at once.
  function showFrame(at, width, height, rects, count) {
    const buffer = module.HEAPU8.buffer;
    const resized = !frame || frame.width !== width || frame.height !== height;
    // The memory's buffer is another one after it grows.
    if (resized || at !== frameAt || frame.pixels.buffer !== buffer) {
      frame = { width, height, pixels: new Uint32Array(buffer, at, width * height) };
      frameAt = at;
    }
    if (resized) {
      fit();
      return;
    }
    const heap = module.HEAP32;
    for (let i = rects >> 2, end = i + 4 * count; i < end; i += 4) paintRect(heap[i], heap[i + 1], heap[i + 2], heap[i + 3]);
    painted();
  }

  new ResizeObserver(fit).observe(stage);

  // ---- the keys ----
  // The page takes a key only while a game is played and reads keys: the cover, the
  // pause, the end and a replay leave every key to the browser but the page's own (Pause,
  // Alt+Enter). In play it takes every key the game can read, except the browser's
  // reload, address bar, find, zoom, full screen and developer tools, unless the player
  // chose that very key at the game's key prompts (or is choosing one now).
  // A held key repeats by the module's key repeat, the same as the window's: the script
  // tells it which key went down and came up.
  const bufferRoom = 15;    // the keyboard buffer holds no more
  const typed = [];
  let started = false;      // the first gesture came
  let paused = false;
  let chosenKeys = new Set();  // the keys of the game under way
  const codes = new Map();  // the physical keys' names as numbers, for the module
  function codeNumber(code) {
    if (!codes.has(code)) codes.set(code, codes.size + 1);
    return codes.get(code);
  }
  function allUp() { if (run) module._rovendaAllUp(run); }

  let keyWaiter = null;     // the run sleeping until a key, or its time is up
  // Asks the module's key table; the two names go through a buffer of its own.
  const encoder = new TextEncoder();
  let names = 0;
  const namesRoom = 128;
  function keyOf(key, code, mods) {
    if (!names) names = module._malloc(namesRoom);
    const k = encoder.encode(key);
    const c = encoder.encode(code);
    if (k.length + c.length + 2 > namesRoom) return 0;
    const heap = module.HEAPU8;
    heap.set(k, names);
    heap[names + k.length] = 0;
    heap.set(c, names + k.length + 1);
    heap[names + k.length + 1 + c.length] = 0;
    return module._rovendaKeyOf(names, names + k.length + 1, mods);
  }

  function typeKey(k) {
    if (typed.length < bufferRoom) typed.push(k);
    wakeForKey();
  }
  function wakeForKey() {
    if (keyWaiter) keyWaiter();
  }

  // The browser's own keys the page leaves alone in play.
  function isBrowserShortcut(e) {
    const ctrl = e.ctrlKey || e.metaKey;
    if (['F5', 'F6', 'F11', 'F12', 'F3', 'BrowserBack', 'BrowserForward', 'BrowserRefresh'].includes(e.key)) return true;
    if (ctrl && !e.altKey) {
      if (['KeyR', 'KeyL', 'KeyF', 'KeyG', 'Minus', 'Equal', 'Digit0', 'NumpadAdd', 'NumpadSubtract', 'Numpad0'].includes(e.code)) return true;
      if (e.shiftKey && ['KeyI', 'KeyJ', 'KeyC'].includes(e.code)) return true;
    }
    return e.altKey && !ctrl && e.code === 'KeyD';  // the address bar
  }
  function isPauseKey(e) { return e.key === 'Pause' || e.code === 'Pause'; }
  // A key that starts the game on the cover: none that the browser or the focus uses.
  function startsTheGame(e) {
    if (e.ctrlKey || e.altKey || e.metaKey) return false;
    if (/^F\d+$/.test(e.key) || ['Tab', 'Escape', 'Shift', 'Control', 'Alt', 'Meta', 'AltGraph',
      'CapsLock', 'ContextMenu', 'Unidentified'].includes(e.key)) return false;
    return true;
  }

  function screenText() {
    return run && module ? module.UTF8ToString(module._rovendaScreenText(run)) : '';
  }
  // The game asks for a key of its own: whatever is pressed may become one.
  function atKeyPrompt() {
    return /^Choose a key/.test(screenText().split('\n')[11] || '');
  }

  // A played game takes keys now.
  function takingKeys() {
    return started && !paused && hook.state === 'running' && !replaying();
  }

  function onControl(target) {
    return target instanceof HTMLElement && target !== picture && target.closest('button, input, select, textarea, a, label') !== null;
  }

  window.addEventListener('keydown', (e) => {
    // An open dialog (the kept games) has the keys; the game behind it is paused.
    if (e.target instanceof Element && e.target.closest('dialog[open]')) return;
    if (isPauseKey(e)) {
      if (watch && watch.watching() && started) {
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
    if (hook.state !== 'running' || paused) return;
    if (watch && watch.watching() && watch.key(e)) return;
    // The key table is the module's, shared with the program's other hosts.
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
      (e.getModifierState && e.getModifierState('AltGraph') ? 8 : 0);
    const packed = keyOf(e.key, e.code, mods);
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
      picture.focus({ preventScroll: true });
    }
    const k = packed >> 16 === 1 ? String.fromCharCode(packed & 0xFF)
      : String.fromCharCode(packed & 0xFF, (packed >> 8) & 0xFF);
    if (isBrowserShortcut(e) && !chosenKeys.has(k) && !atKeyPrompt()) return;
    e.preventDefault();
    // The browser's own repeat is not ours: ours has the same delay and rate everywhere.
    if (e.repeat) return;
    typeKey(k);
    if (run) module._rovendaKeyHeld(run, codeNumber(e.code), packed);
  });
  window.addEventListener('keyup', (e) => { if (run) module._rovendaKeyUp(run, codeNumber(e.code)); });
  // A played game pauses when the window loses the focus, as the window's does; a replay
  // is watched, and goes on.
  window.addEventListener('blur', () => {
    allUp();
    if (takingKeys()) setPaused(true);
  });

  // ---- the sound ----
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  let audio = null;           // the AudioContext once started; null without Web Audio
  let voice = null;
  let muted = params.has('mute');
  let volume = 0;             // the square's level, the module's (as the window's)
  // Without Web Audio the queue plays on the page clock, stopped while the run is held.
  let heldSince = null;
  let heldTotal = 0;

  // The square wave as a sum of its odd harmonics: the browser leaves out those above
  // half its sample rate, so the tone is band-limited at every frequency.
  function squareWave(ctx) {
    const n = 128;
    const real = new Float32Array(n);
    const imag = new Float32Array(n);
    for (let k = 1; k < n; k += 2) imag[k] = 4 / (Math.PI * k);
    return ctx.createPeriodicWave(real, imag, { disableNormalization: true });
  }

  // One voice as the loudspeaker was: an oscillator always running, its frequency and a
  // gate set at the exact times of the queue.
  function makeVoice(ctx) {
    const osc = ctx.createOscillator();
    osc.setPeriodicWave(squareWave(ctx));
    const gate = ctx.createGain();
    gate.gain.value = 0;
    const master = ctx.createGain();
    osc.connect(gate).connect(master).connect(ctx.destination);
    osc.start();
    return { osc, gate, master, end: -1 };
  }

  function scheduleTone(v, start, frequency, seconds) {
    // A stretch that follows the last at once (the two moments may differ in the last
    // bits) takes back the gate's closing at the end of the last.
    if (start <= v.end + 1e-6) v.gate.gain.cancelScheduledValues(Math.min(start, v.end));
    if (frequency > 0) v.osc.frequency.setValueAtTime(frequency, start);
    v.gate.gain.setValueAtTime(frequency > 0 ? 1 : 0, start);
    v.end = start + seconds;
    v.gate.gain.setValueAtTime(0, v.end);
  }

  // Takes back everything scheduled to sound from `from` on, or from now if that has
  // passed: the gate closes there, as the loudspeaker falls silent when its queue is
  // emptied.
  function cutVoice(v, from) {
    if (from >= v.end) return;
    v.gate.gain.cancelScheduledValues(from);
    v.osc.frequency.cancelScheduledValues(from);
    v.gate.gain.setValueAtTime(0, from);
    v.end = from;
  }

  // The button mutes the page; the game's own sound is off at the start of each game
  // until its sound key is pressed, and the status line says so meanwhile.
  function setMuted(m) {
    muted = m;
    if (voice) voice.master.gain.value = muted ? 0 : volume;
    const b = $('mute');
    b.textContent = muted ? 'Page sound: muted' : 'Page sound: on';
    b.setAttribute('aria-pressed', String(muted));
  }

  // Renders a schedule of tones ({start, frequency, seconds}, on the page's audio clock)
  // through the same voice offline, with the cuts among them ({cut: time}) made where
  // they come; resolves to the samples (tests listen with it).
  hook.renderSchedule = async function (items, sampleRate) {
    const tones = items.filter((t) => !('cut' in t));
    const first = tones.length ? tones[0].start : 0;
    const end = tones.reduce((e, t) => Math.max(e, t.start + t.seconds), first) - first;
    const ctx = new OfflineAudioContext(1, Math.ceil((end + 0.05) * sampleRate), sampleRate);
    const v = makeVoice(ctx);
    v.master.gain.value = 1;
    for (const t of items) {
      if ('cut' in t) cutVoice(v, t.cut - first);
      else scheduleTone(v, t.start - first, t.frequency, t.seconds);
    }
    const buffer = await ctx.startRendering();
    return Array.from(buffer.getChannelData(0));
  };

  // ---- what the module calls ----
  let freeWaiters = [];
  // The audio output rests soon after the sound falls silent (a running context costs a
  // core a few per cent even when silent; a suspended one nothing) and wakes with the
  // next tone; its clock stands still meanwhile, and the queue is empty all that time.
  // Waking takes a few milliseconds, less than the lead a tone starting from silence
  // is scheduled with, so the first note still starts on time.
  const restAfter = 0.25;  // seconds of silence
  let resting = false;
  function restIfSilent() {
    if (resting || !audio || runHeld() || audio.state !== 'running') return;
    if (audio.currentTime > voice.end + restAfter) {
      resting = true;
      audio.suspend();
    }
  }
  function wake() {
    if (!resting) return;
    resting = false;
    if (!runHeld()) audio.resume();
  }

  // The run holds while the page is hidden, while paused, and before the first gesture.
  function runHeld() { return document.hidden || !started || paused; }

  let gameSound = false;  // the game's own sound, turned on by its sound key
  const page = {
    audioTime() {
      if (audio) return audio.currentTime;
      return (performance.now() - heldTotal) / 1000;
    },
    tone(start, frequency, seconds) {
      if (hook.schedule.length < 20000) hook.schedule.push({ start, frequency, seconds });
      if (voice) {
        wake();
        scheduleTone(voice, start, frequency, seconds);
      }
    },
    cutTones(from) {
      if (voice) from = Math.max(from, audio.currentTime);
      const s = hook.schedule;
      while (s.length && s[s.length - 1].start >= from) s.pop();
      const last = s[s.length - 1];
      if (last && last.start + last.seconds > from) last.seconds = from - last.start;
      if (voice) cutVoice(voice, from);
    },
    keysComing() { return typed.length > 0; },
    sleepUntilKey(ms, wakeUp) {
      let timer = 0;
      keyWaiter = () => {
        keyWaiter = null;
        clearTimeout(timer);
        wakeUp();
      };
      timer = setTimeout(keyWaiter, Math.max(0, ms));
    },
    held: runHeld,
    whenFree(wakeUp) { freeWaiters.push(wakeUp); },
    takeKeys(heap, out, room) {
      restIfSilent();
      let n = 0;
      while (typed.length && n + 1 + typed[0].length <= room) {
        const k = typed.shift();
        heap[out + n++] = k.length;
        for (let i = 0; i < k.length; i++) heap[out + n++] = k.charCodeAt(i);
      }
      if (n > 0) games.keysTaken();
      return n;
    },
    // Painted at once: the run hands over at most one frame a tick, and a desynchronized
    // canvas needs no animation frame (which costs a browser without a GPU more).
    show(at, width, height, rects, count) { showFrame(at, width, height, rects, count); },
    ended(status, message) { runEnded(status, message); },
    readRecording(id, at, into, size, wakeUp) {
      const source = sources.get(id);
      if (!source) return wakeUp(-1);
      source.readInto(() => module.HEAPU8, at, into, size, wakeUp);
    },
    gameStarted(keys) {
      chosenKeys = new Set(keys.trim().split(' ').map((hex) =>
        String.fromCharCode(...hex.match(/../g).map((b) => parseInt(b, 16)))));
      gameSound = false;
      showRunning();
      if (!replaying()) games.gameStarted();
    },
    gameEnded(score) {
      if (!replaying()) {
        keepScore(score);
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
      window.dispatchEvent(new CustomEvent('rovenda-line', { detail: { typing } }));
    },
    // The host's tick: the pads are read now (input.pollPads is set by whoever reads them).
    pollPads() { if (input.pollPads) input.pollPads(); },
    seekEnded() { if (watch) watch.seekEnded(); },
    ballStarted(read) { if (watch) watch.ballStarted(read); },
  };

  // What the touch controls and the pads use: each control by its name types its fixed
  // key through the module (a paddle control held repeats there); a pad's state goes to
  // the module's mapping. The module's tables, not copies of them.
  const padButtons = ['south', 'east', 'west', 'north', 'up', 'down', 'left', 'right'];
  const input = (window.rovendaInput = {
    controls: [],         // { name, keypad } in the module's order, once it is loaded
    padButtons,           // the bits of `pad`'s buttons, in order
    pollPads: null,
    // Control `name` down or up; false when there is no such control or no run.
    control(name, down) {
      const i = input.controls.findIndex((c) => c.name === name);
      if (i < 0 || !run || !module._rovendaControl(run, i, down ? 1 : 0)) return false;
      wakeForKey();
      return true;
    },
    // Pad `index` as it is: buttons a set of padButtons' names (or a bit mask), the left
    // stick's x and y from -1 to 1.
    pad(index, buttons, x, y) {
      if (!run) return;
      let mask = 0;
      if (typeof buttons === 'number') mask = buttons;
      else for (const b of buttons) if (padButtons.includes(b)) mask |= 1 << padButtons.indexOf(b);
      module._rovendaPad(run, index, mask, x || 0, y || 0);
      wakeForKey();
    },
    padGone(index) { if (run) module._rovendaPadGone(run, index); },
    // While a line is typed, the value the pad's up and down chose (1 to 10); else 0.
    padValue() { return run ? module._rovendaPadValue(run) : 0; },
    lineTyped() { return run ? module._rovendaLineTyped(run) === 1 : false; },
  });

  function wakeWaiters() {
    if (runHeld()) return;
    const waiters = freeWaiters;
    freeWaiters = [];
    for (const w of waiters) w();
  }

  // Holds or frees the run: the audio clock stops with the game, so the queue keeps what
  // it has; without Web Audio the page clock leaves the time out.
  function holdChanged() {
    if (runHeld()) {
      allUp();
      if (heldSince === null) heldSince = performance.now();
      if (audio) audio.suspend();
    } else {
      if (heldSince !== null) heldTotal += performance.now() - heldSince;
      heldSince = null;
      const resumed = audio && !resting ? audio.resume() : Promise.resolve();
      resumed.then(wakeWaiters, wakeWaiters);
    }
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

  function setPaused(p) {
    if (p === paused || (p && (hook.state !== 'running' || !started))) return;
    paused = p;
    hook.paused = p;
    // Keys typed meanwhile are not the game's.
    typed.length = 0;
    allUp();
    document.title = paused ? 'Rovenda (paused)' : 'Rovenda';
    $('pause').textContent = paused ? 'Go on' : 'Pause';
    $('pause').setAttribute('aria-pressed', String(paused));
    if (paused) {
      showMessage('paused', 'Paused', 'Press Pause, or the Go on button, to go on.', [['Go on', () => setPaused(false)]]);
      setStatus('Paused');
    } else {
      hideMessage();
      showRunning();
      picture.focus({ preventScroll: true });
    }
    holdChanged();
  }

  // ---- the run ----
  let module = null;
  let run = 0;              // the module's run, while there is one
  let source = null;        // the recording the run replays, if any
  let sourceId = 0;
  const sources = new Map();  // what the module's readers read, by number
  let active = false;       // a run is under way in the module (even behind a message)
  let pending = null;       // what to run once the run going on has ended
  let stopRequested = false;
  page.stopRequested = () => {
    const s = stopRequested;
    stopRequested = false;
    return s;
  };

  function replaying() { return source !== null; }

  function showRunning() {
    if (hook.state !== 'running' || paused) return;
    if (!started) setStatus(touchDevice ? 'Ready: tap to start' : 'Ready: click or press a key to start');
    else if (replaying()) setStatus('Replaying ' + source.name);
    else if (!audio) setStatus('Playing, without sound: this browser has no Web Audio');
    else if (!gameSound) setStatus('Playing: the game\'s sound is off until you press your sound key');
    else setStatus('Playing');
  }

  function readString(ptr) { return module.UTF8ToString(ptr); }

  // Runs the program: a game to play, or the replay of `next` (a FileSource or an opened
  // DownloadSource). A run going on ends at its next turn first.
  function runNext(next) {
    if (!module) return;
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

  let restarting = false;   // the run to start is the same recording again, for a jump back
  function startRun(next) {
    if (run) module._rovendaFree(run);  // it has ended
    run = module._rovendaCreate(withTrace ? 1 : 0);
    source = next;
    const id = next ? ++sourceId : 0;
    if (next) sources.set(id, next);
    active = true;
    hook.state = 'running';
    hook.status = undefined;
    hook.error = null;
    paused = false;
    hook.paused = false;
    $('pause').textContent = 'Pause';
    $('pause').disabled = false;
    chosenKeys = new Set();
    gameSound = false;
    games.runStarted(Boolean(next));
    hideMessage();
    if (!started) cover.hidden = false;
    showRunning();
    if (next instanceof DownloadSource) setStatus('Reading ' + next.name + '…');
    $('pause').hidden = next !== null && watch !== null;
    if (watch) watch.runStarting(next !== null, restarting);
    restarting = false;
    module.ccall('rovendaRun', 'number', ['number', 'number', 'string', 'number'],
      [run, id, next ? next.name.slice(-200) : '', speed], { async: true });
  }

  // What a run that ended with `status` tells the player.
  function endMessage(status, message, ended) {
    const detail = (message || 'the program stopped') + ' (exit status ' + status + ')';
    if (status !== 2 || !ended) return ['The game stopped with an error.', detail];
    if (ended.error) return [ended.error.title, ended.error.detail];
    if (/larger than/.test(message)) return ['The recording is larger than 1 GiB: too large to replay.', detail];
    if (/no time left|time of day/i.test(message)) return ['The recording ends before its game does: it cannot be replayed to its end.', detail];
    const what = {
      empty: 'That file is empty: it is not a Rovenda recording.',
      binary: 'That file is not a Rovenda recording: it is not text.',
      html: 'That is a web page, not a Rovenda recording.',
      text: 'That file is not a Rovenda recording.',
      recording: 'The recording is damaged and cannot be replayed.',
    };
    return [what[ended.kind()], detail];
  }

  function runEnded(status, message) {
    games.runEnded();
    active = false;
    // The controls stay for the run that follows a jump back.
    if (watch) watch.runEnded(pending !== null);
    if (!pending) $('pause').hidden = false;
    const ended = source;
    if (ended) {
      ended.close();
      for (const [id, s] of sources) if (s === ended) sources.delete(id);
    }
    const failedMeanwhile = hook.state === 'failed';
    hook.state = 'ended';
    hook.status = status;
    $('pause').disabled = true;
    if (pending) {
      const next = pending.source;
      pending = null;
      setTimeout(() => startRun(next), 0);
      return;
    }
    if (failedMeanwhile) {
      hook.state = 'failed';
      return;
    }
    const again = ended && ended.again && ended.again();
    if (status === 0 && ended) {
      showMessage('ended', 'The replay has ended.', ended.name,
        (again ? [['Replay again', () => runNext(again)]] : []).concat([['Play a game', () => playAgain()]]));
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
    if (!module && !(await loadModule())) return;
    runNext(null);
  }

  // The cover's click or key: the game starts, and with it the sound (a browser lets a
  // page's audio start only from a gesture).
  function start() {
    if (started || !module || hook.state !== 'running') return;
    gestured();
    picture.focus({ preventScroll: true });
  }

  function gestured() {
    if (started) return;
    started = true;
    cover.hidden = true;
    if (AudioContextClass) {
      try {
        audio = new AudioContextClass({ latencyHint: 'interactive' });
        voice = makeVoice(audio);
        setMuted(muted);
        audio.resume();
      } catch (err) {
        audio = null;
        voice = null;
      }
    }
    showRunning();
    holdChanged();
  }

  if (touchDevice) cover.firstElementChild.textContent = 'Tap to start';
  if (touch) touch.attach({ stage, input, refit: fit });
  if (pad) pad.attach({ stage, input, start: () => start(), started: () => started });

  cover.addEventListener('click', start);
  picture.addEventListener('click', start);
  picture.tabIndex = 0;

  // ---- the scores: the last and the best, kept between visits ----
  const scoresKey = 'rovenda.scores';
  function readScores() {
    try {
      const s = JSON.parse(localStorage.getItem(scoresKey));
      if (s && Number.isInteger(s.last) && Number.isInteger(s.best)) return s;
    } catch (err) { /* none kept, or storage refused */ }
    return null;
  }
  function showScores() {
    const s = readScores();
    $('scores').textContent = s ? 'Last ' + s.last + ', best ' + s.best : '';
  }
  function keepScore(score) {
    const s = readScores();
    const kept = { last: score, best: Math.max(score, s ? s.best : 0) };
    try {
      localStorage.setItem(scoresKey, JSON.stringify(kept));
    } catch (err) { /* the browser keeps nothing: shown for this visit only */ }
    $('scores').textContent = 'Last ' + kept.last + ', best ' + kept.best;
  }
  showScores();

  // ---- the text screen, for screen readers ----
  // The rows of the text grid, each one element of a live region: a row that changes (a
  // prompt, the status row) is read out.
  const textRows = [];
  function mirrorText() {
    if (!run || !module || hook.state !== 'running') return;
    const lines = screenText().split('\n').slice(0, 25);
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
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  hook.recording = () => (run && module ? readString(module._rovendaRecording(run)) : '');
  if (watch) {
    watch.attach({
      module: () => module,
      run: () => run,
      speed,
      // The recording under way, from its beginning (a jump back).
      restart() {
        const again = source && source.again && source.again();
        if (!again) return;
        restarting = true;
        runNext(again);
      },
    });
  }
  hook.trace = () => (run && module ? readString(module._rovendaTrace(run)) : '');

  function download() {
    const text = hook.recording();
    if (!text) return;
    const url = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    const a = document.createElement('a');
    const t = new Date();
    const pad = (n) => String(n).padStart(2, '0');
    a.href = url;
    a.download = 'rovenda-' + t.getFullYear() + pad(t.getMonth() + 1) + pad(t.getDate()) +
      '-' + pad(t.getHours()) + pad(t.getMinutes()) + pad(t.getSeconds()) + '.rec';
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // A button clicked with the mouse in play gives the keys back to the game.
  function backToGame(button) {
    if (takingKeys()) picture.focus({ preventScroll: true });
    else if (document.activeElement === button && !button.matches(':focus-visible')) button.blur();
  }
  for (const id of ['pause', 'mute', 'fullscreen', 'download']) {
    $(id).addEventListener('click', (e) => {
      const button = e.currentTarget;
      if (id === 'pause' && watch && watch.watching()) watch.togglePause();
      else if (id === 'pause') setPaused(!paused);
      else if (id === 'mute') setMuted(!muted);
      else if (id === 'fullscreen') toggleFullscreen();
      else download();
      if (id !== 'pause') backToGame(button);
    });
  }
  const chooser = $('replay');
  chooser.addEventListener('change', () => {
    const file = chooser.files[0];
    chooser.value = '';  // the same file chosen again is a change too
    if (!file) return;
    if (!module) return;
    const chosen = new FileSource(file, file.name);
    gestured();  // choosing a file is a gesture
    runNext(chosen);
  });
  // A cancelled dialog leaves the focus on the chooser: the game's keys go back to it.
  chooser.addEventListener('cancel', () => { if (started) picture.focus({ preventScroll: true }); });
  setMuted(muted);
  window.addEventListener('pagehide', () => games.flush());
  games.attach({
    recording: hook.recording,
    held: runHeld,
    // A kept game replayed: the list's button is a gesture, as choosing a file is.
    replay(text, name) {
      if (!module) return;
      gestured();
      runNext(new FileSource(new Blob([text]), name));
    },
    // The list takes the keys while it is open.
    pause() { if (takingKeys()) setPaused(true); },
    status: setStatus,
  });

  // ---- loading ----
  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = src;
      s.onload = resolve;
      s.onerror = () => reject(new Error(src + ' could not be loaded'));
      document.head.appendChild(s);
    });
  }

  // The module's files, by the names the build gave them (index.html says).
  const files = document.currentScript ? document.currentScript.dataset : {};
  const moduleScript = files.module || 'rovenda.js';
  const moduleWasm = files.wasm || 'rovenda.wasm';

  // Makes the module, or a fresh one after one stopped; false when it cannot be had.
  async function loadModule() {
    try {
      if (typeof createRovenda !== 'function') await loadScript(moduleScript);
      frame = null;
      names = 0;
      run = 0;
      module = await createRovenda({
        page,
        locateFile: (name) => (name.endsWith('.wasm') ? moduleWasm : name),
        print: (t) => console.log(t),
        printErr: (t) => console.warn(t),
        onAbort: (what) => {
          module = null;
          active = false;
          run = 0;
          source = null;
          pending = null;
          fail('The game stopped with an internal error.', String(what));
        },
      });
      volume = module._rovendaVolumeLevel(100, 0);
      input.controls.length = 0;
      for (let i = 0, n = module._rovendaControlCount(); i < n; i++) {
        input.controls.push({ name: readString(module._rovendaControlName(i)), keypad: module._rovendaControlIsKeypad(i) === 1 });
      }
      return true;
    } catch (err) {
      module = null;
      fail('Rovenda could not be loaded.', String(err && err.message ? err.message : err));
      return false;
    }
  }

  async function load() {
    if (location.protocol === 'file:') {
      fail('Rovenda must be served by a web server: a page opened as a file cannot load its module.',
        'Run scripts/web.sh and open http://localhost:8080, or serve this folder with any web server.');
      return;
    }
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      fail('This browser cannot run Rovenda: it has no WebAssembly.');
      return;
    }
    const replayUrl = params.get('replay');
    let download = null;
    if (replayUrl) {
      download = new DownloadSource(replayUrl);
      download.onProgress = (bytes, all) => {
        if (source !== download) return;
        if (all) showRunning();
        else setStatus('Reading ' + replayUrl + ': ' + (bytes / 1048576).toFixed(1) + ' MB');
      };
    }
    // A shared link (share.js) replays the recording it holds.
    let shared = null;
    if (!download && window.rovendaShare && window.rovendaShare.holds(location.hash)) {
      try {
        shared = new FileSource(new Blob([await window.rovendaShare.read(location.hash)]), 'the shared link');
      } catch (err) {
        fail(err.message);
        return;
      }
    }
    // The module and the recording come at the same time.
    const opened = download ? download.open().then(() => null, (err) => err) : Promise.resolve(null);
    if (!(await loadModule())) return;
    const refused = await opened;
    if (refused) {
      fail(refused.title, refused.detail);
      return;
    }
    startRun(download || shared);
    keepForOffline();
  }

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
})();
