// @ts-check
// The loudspeaker through Web Audio: one voice as the loudspeaker was, an oscillator
// always running with its frequency and a gate set at the exact times of the module's
// queue; the page's mute; and the output's rest while nothing sounds.

/** @typedef {{ osc: OscillatorNode, gate: GainNode, master: GainNode, end: number }} Voice */

/**
 * The square wave as a sum of its odd harmonics: the browser leaves out those above half
 * its sample rate, so the tone is band-limited at every frequency.
 * @param {BaseAudioContext} ctx
 */
function squareWave(ctx) {
  const n = 128;
  const real = new Float32Array(n);
  const imag = new Float32Array(n);
  for (let k = 1; k < n; k += 2) imag[k] = 4 / (Math.PI * k);
  return ctx.createPeriodicWave(real, imag, { disableNormalization: true });
}

/** @param {BaseAudioContext} ctx @returns {Voice} */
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

/** @param {Voice} v @param {number} start @param {number} frequency @param {number} seconds */
function scheduleTone(v, start, frequency, seconds) {
  // A stretch that follows the last at once (the two moments may differ in the last
  // bits) takes back the gate's closing at the end of the last.
  if (start <= v.end + 1e-6) v.gate.gain.cancelScheduledValues(Math.min(start, v.end));
  if (frequency > 0) v.osc.frequency.setValueAtTime(frequency, start);
  v.gate.gain.setValueAtTime(frequency > 0 ? 1 : 0, start);
  v.end = start + seconds;
  v.gate.gain.setValueAtTime(0, v.end);
}

/**
 * Takes back everything scheduled to sound from `from` on: the gate closes there, as the
 * loudspeaker falls silent when its queue is emptied.
 * @param {Voice} v @param {number} from
 */
function cutVoice(v, from) {
  if (from >= v.end) return;
  v.gate.gain.cancelScheduledValues(from);
  v.osc.frequency.cancelScheduledValues(from);
  v.gate.gain.setValueAtTime(0, from);
  v.end = from;
}

/**
 * Renders a schedule of tones ({start, frequency, seconds}, on the page's audio clock)
 * through the same voice offline, with the cuts among them ({cut: time}) made where they
 * come; resolves to the samples (tests listen with it).
 * @param {({ start: number, frequency: number, seconds: number } | { cut: number })[]} items
 * @param {number} sampleRate
 */
export async function renderSchedule(items, sampleRate) {
  const tones = /** @type {{ start: number, frequency: number, seconds: number }[]} */ (items.filter((t) => !('cut' in t)));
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
}

/** @type {typeof AudioContext | undefined} */
const AudioContextClass = window.AudioContext || /** @type {any} */ (window).webkitAudioContext;

// The audio output rests soon after the sound falls silent (a running context costs a
// core a few per cent even when silent; a suspended one nothing) and wakes with the next
// tone; its clock stands still meanwhile, and the queue is empty all that time. Waking
// takes a few milliseconds, less than the lead a tone starting from silence is scheduled
// with, so the first note still starts on time.
const restAfter = 0.25;  // seconds of silence

export class Sound {
  /** @param {() => boolean} held whether the run holds (the clock then stands still) */
  constructor(held) {
    this.held = held;
    this.available = Boolean(AudioContextClass);
    /** @type {AudioContext | null} once started; null without Web Audio */
    this.audio = null;
    /** @type {Voice | null} */
    this.voice = null;
    this.muted = false;
    this.volume = 0;  // the square's level, the module's (as the window's)
    this.resting = false;
    // Without Web Audio the queue plays on the page clock, stopped while the run is held.
    /** @type {number | null} */
    this.heldSince = null;
    this.heldTotal = 0;
    this.ran = false;  // the audio clock has run: its time is the queue's from then on
  }

  /** The sound goes (the browser would not start it): the page's clock plays the queue. */
  stop() {
    if (this.audio) this.audio.close().catch(() => {});
    this.audio = null;
    this.voice = null;
  }

  /** The first gesture came: the browser lets the sound start now. */
  start() {
    if (!AudioContextClass || this.audio) return;
    try {
      this.audio = new AudioContextClass({ latencyHint: 'interactive' });
      this.voice = makeVoice(this.audio);
      this.setMuted(this.muted);
      // Refused until a gesture, it stays pending (and fails when the page drops it).
      this.audio.resume().catch(() => {});
    } catch (err) {
      this.audio = null;
      this.voice = null;
    }
  }

  /** @param {boolean} m */
  setMuted(m) {
    this.muted = m;
    if (this.voice) this.voice.master.gain.value = m ? 0 : this.volume;
  }

  /** The sound clock, in seconds. */
  time() {
    if (this.audio) return this.audio.currentTime;
    return (performance.now() - this.heldTotal) / 1000;
  }

  /** @param {number} start @param {number} frequency @param {number} seconds */
  tone(start, frequency, seconds) {
    if (!this.voice) return;
    this.wake();
    scheduleTone(this.voice, start, frequency, seconds);
  }

  /** Cuts what sounds from `from` on; gives the moment the cut is made at. @param {number} from */
  cut(from) {
    if (!this.voice || !this.audio) return from;
    from = Math.max(from, this.audio.currentTime);
    cutVoice(this.voice, from);
    return from;
  }

  restIfSilent() {
    const audio = this.audio;
    if (this.resting || !audio || !this.voice || this.held() || audio.state !== 'running') return;
    if (audio.currentTime > this.voice.end + restAfter) {
      this.resting = true;
      audio.suspend();
    }
  }

  wake() {
    if (!this.resting) return;
    this.resting = false;
    if (!this.held() && this.audio) this.audio.resume().catch(() => {});
  }

  /** The run holds or goes on: the audio clock stops with the game; resolves once it runs. */
  holdChanged() {
    if (this.held()) {
      if (this.heldSince === null) this.heldSince = performance.now();
      if (this.audio) this.audio.suspend();
      return Promise.resolve();
    }
    if (this.heldSince !== null) this.heldTotal += performance.now() - this.heldSince;
    this.heldSince = null;
    const audio = this.audio;
    if (!audio || this.resting) return Promise.resolve();
    return audio.resume().then(() => { if (audio === this.audio && audio.state === 'running') this.ran = true; }, () => {});
  }
}
