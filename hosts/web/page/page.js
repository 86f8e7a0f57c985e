// The page around the game's module: the canvas, the keys, the sound through Web Audio,
// the cover that waits for the first gesture, the buttons, and the messages when
// something is missing. The module calls in through `page` (Module.page).
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const stage = $('stage');
  const cover = $('cover');
  const statusLine = $('status');
  const params = new URLSearchParams(location.search);

  // What the tests read out of the page.
  const hook = (window.rovenda = {
    state: 'loading',
    firstFrameAt: null,
    frames: 0,
    schedule: [],
    error: null,
  });

  function fail(text) {
    hook.state = 'failed';
    hook.error = text;
    const box = $('message');
    box.textContent = text;
    box.hidden = false;
    cover.hidden = true;
    statusLine.textContent = 'Stopped';
  }

  function setStatus(text) { statusLine.textContent = text; }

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
  // The frame as the module gives it, one canvas pixel per screen pixel; then enlarged
  // by whole numbers without smoothing, and that fitted to the picture's box smoothly,
  // so every screen row gets the same height and an edge blends over one line at most.
  const source = document.createElement('canvas');
  const sourceCtx = source.getContext('2d');
  const sharp = document.createElement('canvas');
  const sharpCtx = sharp.getContext('2d');
  // Desynchronized: the canvas goes to the screen without waiting for the page's next
  // frame, which halves what a frame costs a browser without a GPU.
  const screenCtx = canvas.getContext('2d', { alpha: false, desynchronized: true });
  let frameImage = null;
  let framePending = false;
  let box = { x: 0, y: 0, w: 0, h: 0 };

  function pictureBox(outW, outH, srcW, srcH) {
    const aspect = squarePixels ? 16 / 10 : 4 / 3;
    let w = outW;
    let h = Math.round(w / aspect);
    if (h > outH) { h = outH; w = Math.round(h * aspect); }
    if (integerScale) {
      // Each axis keeps its share of the shape: 200 lines shown as 240 on 4:3.
      const kx = Math.floor(w / srcW);
      const ky = Math.floor(h / srcH);
      if (kx >= 1 && ky >= 1) {
        const k = Math.min(kx * srcW / w, ky * srcH / h);
        w = Math.round(w * k);
        h = Math.round(h * k);
        w = Math.max(srcW, Math.floor(w / srcW) * srcW);
        h = Math.max(srcH, Math.floor(h / srcH) * srcH);
      }
    }
    return { x: Math.floor((outW - w) / 2), y: Math.floor((outH - h) / 2), w, h };
  }

  // What changed since the last paint, as rectangles of screen pixels; `whole` when
  // everything did.
  let damage = [];
  let whole = true;

  function fitCanvas() {
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(stage.clientWidth * dpr));
    const h = Math.max(1, Math.round(stage.clientHeight * dpr));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    whole = true;
    requestPaint();
  }

  // Paints only what changed: a moving ball redraws a few dozen screen pixels, not the
  // whole picture, which costs a browser without a GPU most of a frame.
  function paint() {
    if (!frameImage) {
      screenCtx.fillStyle = '#000';
      screenCtx.fillRect(0, 0, canvas.width, canvas.height);
      return;
    }
    const fw = source.width;
    const fh = source.height;
    const newBox = pictureBox(canvas.width, canvas.height, fw, fh);
    if (newBox.x !== box.x || newBox.y !== box.y || newBox.w !== box.w || newBox.h !== box.h) whole = true;
    box = newBox;
    const kx = Math.max(1, Math.floor(box.w / fw));
    const ky = Math.max(1, Math.floor(box.h / fh));
    if (sharp.width !== fw * kx || sharp.height !== fh * ky) {
      sharp.width = fw * kx;
      sharp.height = fh * ky;
      whole = true;
    }
    const rects = whole ? [{ x0: 0, y0: 0, x1: fw, y1: fh }] : damage;
    damage = [];
    if (whole) {
      screenCtx.fillStyle = '#000';
      screenCtx.fillRect(0, 0, canvas.width, canvas.height);
    }
    whole = false;
    if (!rects.length) return;
    sharpCtx.imageSmoothingEnabled = false;
    screenCtx.imageSmoothingEnabled = sharp.width !== box.w || sharp.height !== box.h;
    screenCtx.imageSmoothingQuality = 'low';
    const sx = box.w / fw;
    const sy = box.h / fh;
    for (const r of rects) {
      sharpCtx.drawImage(source, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0,
        r.x0 * kx, r.y0 * ky, (r.x1 - r.x0) * kx, (r.y1 - r.y0) * ky);
    }
    for (const r of rects) {
      // The fit blends each edge with its neighbour: redraw a screen pixel more on every
      // side, from two more, so the blend is the one a whole redraw gives.
      const inner = { x0: Math.max(0, r.x0 - 1), y0: Math.max(0, r.y0 - 1), x1: Math.min(fw, r.x1 + 1), y1: Math.min(fh, r.y1 + 1) };
      const outer = { x0: Math.max(0, r.x0 - 2), y0: Math.max(0, r.y0 - 2), x1: Math.min(fw, r.x1 + 2), y1: Math.min(fh, r.y1 + 2) };
      const cx0 = Math.floor(box.x + inner.x0 * sx);
      const cy0 = Math.floor(box.y + inner.y0 * sy);
      const cx1 = Math.ceil(box.x + inner.x1 * sx);
      const cy1 = Math.ceil(box.y + inner.y1 * sy);
      screenCtx.save();
      screenCtx.beginPath();
      screenCtx.rect(cx0, cy0, cx1 - cx0, cy1 - cy0);
      screenCtx.clip();
      screenCtx.drawImage(sharp, outer.x0 * kx, outer.y0 * ky, (outer.x1 - outer.x0) * kx, (outer.y1 - outer.y0) * ky,
        box.x + outer.x0 * sx, box.y + outer.y0 * sy, (outer.x1 - outer.x0) * sx, (outer.y1 - outer.y0) * sy);
      screenCtx.restore();
    }
    hook.box = box;
    hook.frameSize = { width: fw, height: fh };
    hook.frames++;
    if (hook.firstFrameAt === null) hook.firstFrameAt = performance.now();
  }

  // The pixels of a new frame that differ from the last one, added to the damage.
  let lastFrame = null;
  function takeFrame(rgba, width, height) {
    const now = new Uint32Array(rgba.buffer, rgba.byteOffset, width * height);
    if (!lastFrame || lastFrame.length !== now.length || source.width !== width || source.height !== height) {
      source.width = width;
      source.height = height;
      frameImage = sourceCtx.createImageData(width, height);
      lastFrame = new Uint32Array(width * height);
      whole = true;
    }
    // Runs of changed rows (a gap of a few unchanged rows does not end one), each with
    // the columns that changed in it.
    const found = [];
    let run = null;
    for (let y = 0; y < height; y++) {
      const row = y * width;
      let a = -1;
      let b = -1;
      for (let x = 0; x < width; x++) {
        if (now[row + x] !== lastFrame[row + x]) {
          if (a < 0) a = x;
          b = x + 1;
        }
      }
      if (a < 0) continue;
      if (run && y - run.y1 <= 3) {
        run.x0 = Math.min(run.x0, a);
        run.x1 = Math.max(run.x1, b);
        run.y1 = y + 1;
      } else {
        run = { x0: a, y0: y, x1: b, y1: y + 1 };
        found.push(run);
      }
    }
    lastFrame.set(now);
    if (!found.length && !whole) return false;
    frameImage.data.set(rgba);
    if (whole) sourceCtx.putImageData(frameImage, 0, 0);
    for (const r of found) {
      if (!whole) sourceCtx.putImageData(frameImage, 0, 0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
      damage.push(r);
    }
    return true;
  }

  // A whole repaint when the stage changed.
  function requestPaint() {
    if (framePending) return;
    framePending = true;
    requestAnimationFrame(() => {
      framePending = false;
      paint();
    });
  }

  new ResizeObserver(fitCanvas).observe(stage);

  // ---- the keys ----
  const repeatDelay = 500;  // ms before a held key repeats
  const repeatRate = 30;    // repeats a second
  const bufferRoom = 15;    // the keyboard buffer holds no more
  const typed = [];
  let held = null;          // the last key pressed and still down: it repeats
  let started = false;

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

  function isTyping(target) {
    return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
  }

  window.addEventListener('keydown', (e) => {
    if (isTyping(e.target)) return;
    if (!started) {
      if (['Shift', 'Control', 'Alt', 'Meta', 'AltGraph'].includes(e.key)) return;
      e.preventDefault();
      if (!e.repeat) start();
      return;
    }
    // The key table is the module's, shared with the program's other hosts.
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
      (e.getModifierState && e.getModifierState('AltGraph') ? 8 : 0);
    const packed = keyOf(e.key, e.code, mods);
    if (packed === -1) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (packed === 0) return;
    const k = packed >> 16 === 1 ? String.fromCharCode(packed & 0xFF)
      : String.fromCharCode(packed & 0xFF, (packed >> 8) & 0xFF);
    e.preventDefault();
    // The browser's own repeat is not ours: ours has the same delay and rate everywhere.
    if (e.repeat) return;
    typeKey(k);
    held = { code: e.code, key: k, next: performance.now() + repeatDelay };
  });
  window.addEventListener('keyup', (e) => { if (held && held.code === e.code) held = null; });
  window.addEventListener('blur', () => { held = null; });

  function takeRepeats() {
    if (!held) return;
    const now = performance.now();
    while (held.next <= now) {
      typeKey(held.key);
      held.next += 1000 / repeatRate;
    }
  }

  // ---- the sound ----
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  let audio = null;           // the AudioContext once started; null without Web Audio
  let voice = null;
  let muted = params.has('mute');
  const volume = 0.15;
  // Without Web Audio the queue plays on the page clock, stopped while hidden.
  let hiddenSince = null;
  let hiddenTotal = 0;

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

  function setMuted(m) {
    muted = m;
    if (voice) voice.master.gain.value = muted ? 0 : volume;
    const b = $('mute');
    b.textContent = muted ? 'Sound: muted' : 'Sound: on';
    b.setAttribute('aria-pressed', String(muted));
  }

  // Renders a schedule of tones ({start, frequency, seconds}, on the page's audio clock)
  // through the same voice offline; resolves to the samples (tests listen with it).
  hook.renderSchedule = async function (tones, sampleRate) {
    const first = tones.length ? tones[0].start : 0;
    const end = tones.reduce((e, t) => Math.max(e, t.start + t.seconds), first) - first;
    const ctx = new OfflineAudioContext(1, Math.ceil((end + 0.05) * sampleRate), sampleRate);
    const v = makeVoice(ctx);
    v.master.gain.value = 1;
    for (const t of tones) scheduleTone(v, t.start - first, t.frequency, t.seconds);
    const buffer = await ctx.startRendering();
    return Array.from(buffer.getChannelData(0));
  };

  // ---- what the module calls ----
  let visibleWaiters = [];
  // The audio output rests after a few seconds of silence (a running context costs a
  // core a few per cent even when silent) and wakes with the next tone; its clock stands
  // still meanwhile, and the queue is empty all that time.
  const restAfter = 3;  // seconds of silence
  let resting = false;
  function restIfSilent() {
    if (resting || !audio || document.hidden || audio.state !== 'running') return;
    if (audio.currentTime > voice.end + restAfter) {
      resting = true;
      audio.suspend();
    }
  }
  function wake() {
    if (!resting) return;
    resting = false;
    if (!document.hidden) audio.resume();
  }

  const page = {
    audioTime() {
      if (audio) return audio.currentTime;
      return (performance.now() - hiddenTotal) / 1000;
    },
    tone(start, frequency, seconds) {
      if (hook.schedule.length < 20000) hook.schedule.push({ start, frequency, seconds });
      if (voice) {
        wake();
        scheduleTone(voice, start, frequency, seconds);
      }
    },
    keysComing() { return typed.length > 0 || held !== null; },
    sleepUntilKey(ms, wakeUp) {
      let timer = 0;
      keyWaiter = () => {
        keyWaiter = null;
        clearTimeout(timer);
        wakeUp();
      };
      timer = setTimeout(keyWaiter, Math.max(0, ms));
    },
    // The run holds while the page is hidden, and before the first gesture.
    hidden() { return document.hidden || !started; },
    whenVisible(wakeUp) { visibleWaiters.push(wakeUp); },
    takeKeys(heap, out, room) {
      takeRepeats();
      restIfSilent();
      let n = 0;
      while (typed.length && n + 1 + typed[0].length <= room) {
        const k = typed.shift();
        heap[out + n++] = k.length;
        for (let i = 0; i < k.length; i++) heap[out + n++] = k.charCodeAt(i);
      }
      return n;
    },
    // Painted at once: the run shows at most one frame a tick, and a desynchronized
    // canvas needs no animation frame (which costs a browser without a GPU more).
    show(rgba, width, height) {
      if (takeFrame(rgba, width, height)) {
        if (framePending) return;  // a whole repaint is on its way
        paint();
      }
    },
    ended(status, message) { runEnded(status, message); },
  };

  function wakeWaiters() {
    if (document.hidden || !started) return;
    const waiters = visibleWaiters;
    visibleWaiters = [];
    for (const w of waiters) w();
  }

  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      hiddenSince = performance.now();
      held = null;
      // The audio clock stops with the game, so the queue keeps what it has.
      if (audio) audio.suspend();
      if (started && hook.state === 'running') setStatus('Paused: the page is hidden');
      document.title = 'Rovenda (paused)';
    } else {
      if (hiddenSince !== null) hiddenTotal += performance.now() - hiddenSince;
      hiddenSince = null;
      document.title = 'Rovenda';
      if (started && hook.state === 'running') setStatus(runningText());
      const resumed = audio && !resting ? audio.resume() : Promise.resolve();
      resumed.then(wakeWaiters, wakeWaiters);
    }
  });

  // ---- the run ----
  let module = null;
  let run = 0;             // the module's run, while there is one
  let replayText = '';
  let replayName = '';
  let pendingReplay = null; // a recording chosen while a run goes on

  function runningText() {
    return replayText ? 'Replaying ' + replayName : 'Playing';
  }

  function readString(ptr) { return module.UTF8ToString(ptr); }

  function startRun() {
    if (run) module._rovendaFree(run);  // it has ended
    run = module._rovendaCreate(withTrace ? 1 : 0);
    hook.state = 'running';
    setStatus(started ? runningText() : 'Ready: click or press a key to start');
    module.ccall('rovendaRun', 'number', ['number', 'string', 'number'],
      [run, replayText, speed], { async: true });
  }

  function runEnded(status, message) {
    hook.state = 'ended';
    hook.status = status;
    if (pendingReplay) {
      const next = pendingReplay;
      pendingReplay = null;
      replayText = next.text;
      replayName = next.name;
      setTimeout(startRun, 0);
      return;
    }
    if (status === 0) {
      setStatus(replayText ? 'The replay has ended' : 'The program has ended: reload the page to play again');
    } else {
      fail((message || 'The program stopped') + ' (exit status ' + status + ')');
    }
  }

  function start() {
    if (started || !module || hook.state === 'failed') return;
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
    if (!audio) {
      setStatus('No Web Audio in this browser: the game plays without sound');
    }
    if (audio) setStatus(runningText());
    canvas.focus();
    wakeWaiters();
  }

  cover.addEventListener('click', start);
  canvas.addEventListener('click', start);
  canvas.tabIndex = 0;

  // ---- the buttons ----
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  hook.recording = () => (run ? readString(module._rovendaRecording(run)) : '');
  hook.trace = () => (run ? readString(module._rovendaTrace(run)) : '');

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
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // A recording to replay: the run going on ends at its next turn, and the replay
  // starts in its place.
  function replay(text, name) {
    if (!module) return;
    if (hook.state === 'running') {
      pendingReplay = { text, name };
      stopRequested = true;
      wakeForKey();
    } else {
      replayText = text;
      replayName = name;
      startRun();
    }
  }
  let stopRequested = false;
  page.stopRequested = () => {
    const s = stopRequested;
    stopRequested = false;
    return s;
  };

  for (const id of ['mute', 'fullscreen', 'download']) {
    $(id).addEventListener('click', (e) => {
      e.currentTarget.blur();  // keys go to the game, not to the button
      if (id === 'mute') setMuted(!muted);
      else if (id === 'fullscreen') toggleFullscreen();
      else download();
    });
  }
  $('replay').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    e.target.blur();
    if (!file) return;
    try {
      replay(await file.text(), file.name);
    } catch (err) {
      fail('The recording ' + file.name + ' cannot be read: ' + err);
    }
  });
  setMuted(muted);

  // ---- loading ----
  async function load() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      fail('This browser cannot run Rovenda: it has no WebAssembly.');
      return;
    }
    if (!AudioContextClass) {
      setStatus('No Web Audio in this browser: the game will play without sound');
    }
    const replayUrl = params.get('replay');
    if (replayUrl) {
      try {
        const response = await fetch(replayUrl);
        if (!response.ok) throw new Error('HTTP ' + response.status);
        replayText = await response.text();
        replayName = replayUrl;
      } catch (err) {
        fail('The recording ' + replayUrl + ' could not be loaded (' + err.message + ').');
        return;
      }
    }
    try {
      await new Promise((resolve, reject) => {
        const s = document.createElement('script');
        s.src = 'rovenda.js';
        s.onload = resolve;
        s.onerror = () => reject(new Error('rovenda.js could not be loaded'));
        document.head.appendChild(s);
      });
      module = await createRovenda({
        page,
        print: (t) => console.log(t),
        printErr: (t) => console.warn(t),
        onAbort: (what) => fail('The game stopped with an internal error: ' + what),
      });
    } catch (err) {
      fail('Rovenda could not be loaded: ' + (err && err.message ? err.message : err) + '.');
      return;
    }
    cover.hidden = false;
    startRun();
  }

  window.addEventListener('error', (e) => { if (hook.state !== 'failed') fail('Error: ' + e.message); });
  window.addEventListener('unhandledrejection', (e) => {
    if (hook.state !== 'failed') fail('Error: ' + (e.reason && e.reason.message ? e.reason.message : e.reason));
  });
  load();
})();
