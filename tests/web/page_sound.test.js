// The sound of a won game replayed in the page: the tones the page hands its audio graph
// keep the queue's lengths and follow one another on the queue's clock, and the graph
// itself, rendered offline, sounds the brick tone at 440 Hz for 44 units and the win's
// jingle as notes of 1760 Hz and 1319 Hz, 175 units each with 25 silent between.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, openPage, nativeTrace, sourceDir } = require('./support.js');

const unit = 1.5 / 582.6;  // one unit of the queue: 1.5 periods of its clock

// Contiguous stretches of one frequency, merged.
function merged(schedule) {
  const out = [];
  for (const p of schedule) {
    const last = out[out.length - 1];
    if (last && last.frequency === p.frequency && Math.abs(last.start + last.seconds - p.start) < 1e-9)
      last.seconds += p.seconds;
    else out.push({ ...p });
  }
  return out;
}

// What the samples sound from `from` to `to` seconds: its frequency by zero crossings,
// and how long it is not silent.
function listen(samples, rate, from, to) {
  const a = Math.max(0, Math.round(from * rate));
  const b = Math.min(samples.length, Math.round(to * rate));
  let first = -1;
  let last = -1;
  const crossings = [];
  let sign = 0;  // of the last loud sample: a crossing is a loud sample of the other sign
  for (let i = a; i < b; i++) {
    if (Math.abs(samples[i]) > 1e-3) {
      if (first < 0) first = i;
      last = i;
    }
    if (Math.abs(samples[i]) > 0.5) {
      const s = Math.sign(samples[i]);
      if (sign !== 0 && s !== sign) crossings.push(i);
      sign = s;
    }
  }
  const span = (crossings[crossings.length - 1] - crossings[0]) / rate;
  return {
    frequency: (crossings.length - 1) / 2 / span,
    sounding: first < 0 ? 0 : (last - first + 1) / rate,
  };
}

// The amplitude of `frequency` in the samples from `from` to `to` seconds, through a Hann
// window (so that the fundamental's leakage does not reach its harmonics).
function amplitudeAt(samples, rate, from, to, frequency) {
  const a = Math.round(from * rate);
  const n = Math.round((to - from) * rate);
  let re = 0;
  let im = 0;
  let gain = 0;
  for (let i = 0; i < n; i++) {
    const w = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / (n - 1));
    const phase = 2 * Math.PI * frequency * i / rate;
    re += w * samples[a + i] * Math.cos(phase);
    im += w * samples[a + i] * Math.sin(phase);
    gain += w;
  }
  return 2 * Math.hypot(re, im) / gain;
}

test('the tones of a won game, scheduled on the queue clock and rendered', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server,
    'trace&speed=8&replay=/src/tests/data/won_game_again.rec');
  await page.click('#cover');
  await page.waitForFunction(() => window.rovenda.state === 'ended', null, { timeout: 150000, polling: 250 });
  const recording = fs.readFileSync(path.join(sourceDir, 'tests/data/won_game_again.rec'), 'utf8');
  assert.strictEqual(await page.evaluate(() => window.rovenda.trace()), nativeTrace(recording));

  const schedule = await page.evaluate(() => window.rovenda.schedule);
  const tones = merged(schedule);
  // Nothing overlaps: each stretch starts where the one before it ended, or later.
  for (let i = 1; i < schedule.length; i++)
    assert.ok(schedule[i].start >= schedule[i - 1].start + schedule[i - 1].seconds - 1e-9, `overlap at ${i}`);

  // The brick tone, alone (silence or another tone either side).
  const bricks = tones.filter((x) => x.frequency === 440);
  assert.ok(bricks.length > 20);
  const single = bricks.filter((x) => Math.abs(x.seconds - 44 * unit) < 1e-6);
  assert.ok(single.length > 20, `${single.length} brick tones of 44 units`);

  // The jingle: eight phrases of 1760, 25 silent units, 1319.
  const jingle = [];
  for (let i = 0; i + 2 < tones.length; i++) {
    if (tones[i].frequency === 1760 && tones[i + 1].frequency === 0 && tones[i + 2].frequency === 1319)
      jingle.push(i);
  }
  assert.strictEqual(jingle.length, 8);
  for (const i of jingle) {
    assert.ok(Math.abs(tones[i].seconds - 175 * unit) < 1e-6);
    assert.ok(Math.abs(tones[i + 1].seconds - 25 * unit) < 1e-6);
    assert.ok(Math.abs(tones[i + 2].seconds - 175 * unit) < 1e-6);
    assert.ok(Math.abs(tones[i + 2].start - (tones[i].start + 200 * unit)) < 1e-6);
  }

  // The audio graph renders what was scheduled: the first brick tone and the last phrase.
  const rate = 48000;
  const brick = single[0];
  const phrase = tones.slice(jingle[7], jingle[7] + 3);
  for (const [what, part, checks] of [
    ['brick tone', [brick], [[brick, 440]]],
    ['jingle', phrase, [[phrase[0], 1760], [phrase[2], 1319]]],
  ]) {
    const lead = 0.02;
    const window = part.map((x) => ({ ...x }));
    const origin = window[0].start - lead;
    for (const x of window) x.start -= origin;
    const samples = await page.evaluate(({ w, r }) => {
      // A silent stretch first, so the render starts before the tone.
      return window.rovenda.renderSchedule([{ start: 0, frequency: 0, seconds: 0 }, ...w], r);
    }, { w: window, r: rate });
    for (const [tone, frequency] of checks) {
      const begin = tone.start - origin;
      const heard = listen(samples, rate, begin - 0.01, begin + tone.seconds + 0.01);
      assert.ok(Math.abs(heard.frequency / frequency - 1) < 0.01, `${what}: ${heard.frequency} Hz, not ${frequency}`);
      // Rendered alone, so bounded by silence: it sounds for its length, to the sample.
      assert.ok(Math.abs(heard.sounding - tone.seconds) < 2 / rate, `${what}: sounds ${heard.sounding} s`);
      // A square wave of height 1: its fundamental 4 / pi (within 1%), its odd harmonics
      // only, each k-th at 1/k of the fundamental (here the second and fourth under 1% of
      // it, the third and fifth within 2% of a third and a fifth), over its steady part.
      const [h1, h2, h3, h4, h5] = [1, 2, 3, 4, 5].map((k) =>
        amplitudeAt(samples, rate, begin + 0.005, begin + tone.seconds - 0.005, k * frequency));
      assert.ok(Math.abs(h1 / (4 / Math.PI) - 1) < 0.01, `${what}: the fundamental at ${h1}`);
      assert.ok(h2 / h1 < 0.01 && h4 / h1 < 0.01, `${what}: even harmonics at ${h2 / h1} and ${h4 / h1}`);
      assert.ok(Math.abs(h3 / h1 * 3 - 1) < 0.02, `${what}: the third harmonic at ${h3 / h1}`);
      assert.ok(Math.abs(h5 / h1 * 5 - 1) < 0.02, `${what}: the fifth harmonic at ${h5 / h1}`);
    }
  }
  assert.deepStrictEqual(problems, []);
});

// The queue emptied while tones were scheduled ahead: the voice falls silent where the
// page is told, what was to follow never sounds, and a tone scheduled after the cut
// sounds as any other.
test('a cut silences what was scheduled ahead of it', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, '');
  const rate = 48000;
  const samples = await page.evaluate((r) => window.rovenda.renderSchedule([
    { start: 0, frequency: 0, seconds: 0 },
    { start: 0.02, frequency: 440, seconds: 0.2 },
    { start: 0.22, frequency: 880, seconds: 0.2 },
    { cut: 0.1 },
    { start: 0.5, frequency: 660, seconds: 0.1 },
  ], r), rate);
  const cutTone = listen(samples, rate, 0, 0.45);
  assert.ok(Math.abs(cutTone.frequency / 440 - 1) < 0.01, `${cutTone.frequency} Hz, not 440`);
  assert.ok(Math.abs(cutTone.sounding - 0.08) < 2 / rate, `the cut tone sounds ${cutTone.sounding} s`);
  const after = listen(samples, rate, 0.45, 0.65);
  assert.ok(Math.abs(after.frequency / 660 - 1) < 0.01, `after the cut: ${after.frequency} Hz, not 660`);
  assert.ok(Math.abs(after.sounding - 0.1) < 2 / rate, `after the cut: sounds ${after.sounding} s`);
  assert.deepStrictEqual(problems, []);
});
