// The page around the game's module: the canvas, the keys, the sound through Web Audio,
// the cover that waits for the first gesture, the buttons, and the messages when
// something is missing. The module calls in through `page` (Module.page).
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const picture = $('screen');  // the picture: a stack of canvases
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
    if (!frame) return;
    const dpr = window.devicePixelRatio || 1;
    const outW = Math.max(1, Math.round(stage.clientWidth * dpr));
    const outH = Math.max(1, Math.round(stage.clientHeight * dpr));
    const fw = frame.width;
    const fh = frame.height;
    box = pictureBox(outW, outH, fw, fh);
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

  function setMuted(m) {
    muted = m;
    if (voice) voice.master.gain.value = muted ? 0 : volume;
    const b = $('mute');
    b.textContent = muted ? 'Sound: muted' : 'Sound: on';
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
  let visibleWaiters = [];
  // The audio output rests soon after the sound falls silent (a running context costs a
  // core a few per cent even when silent; a suspended one nothing) and wakes with the
  // next tone; its clock stands still meanwhile, and the queue is empty all that time.
  // Waking takes a few milliseconds, less than the lead a tone starting from silence
  // is scheduled with, so the first note still starts on time.
  const restAfter = 0.25;  // seconds of silence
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
    cutTones(from) {
      if (voice) from = Math.max(from, audio.currentTime);
      const s = hook.schedule;
      while (s.length && s[s.length - 1].start >= from) s.pop();
      const last = s[s.length - 1];
      if (last && last.start + last.seconds > from) last.seconds = from - last.start;
      if (voice) cutVoice(voice, from);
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
    // Painted at once: the run hands over at most one frame a tick, and a desynchronized
    // canvas needs no animation frame (which costs a browser without a GPU more).
    show(at, width, height, rects, count) { showFrame(at, width, height, rects, count); },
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
    picture.focus();
    wakeWaiters();
  }

  cover.addEventListener('click', start);
  picture.addEventListener('click', start);
  picture.tabIndex = 0;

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
    // A shared link (share.js) replays the recording it holds.
    if (window.rovendaShare && window.rovendaShare.holds(location.hash)) {
      try {
        replayText = await window.rovendaShare.read(location.hash);
        replayName = 'the shared link';
      } catch (err) {
        fail(err.message);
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
