// The page's options in its address, each opened and seen doing what it says: the
// picture's shape (?aspect=square) and its whole-number enlargement (?integer-scale), the
// pace (?speed) and the silence (?mute).
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, openPage, nativeTrace, sourceDir } = require('./support.js');

const firstBricks = 'tests/window/data/first_bricks.rec';

// Where the picture is on the page, and the stage it is fitted into.
async function pictureIn(page) {
  await page.waitForFunction(() => window.rovenda.frames > 0);
  return page.evaluate(() => {
    const box = (id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height };
    };
    return { picture: box('screen'), stage: box('stage') };
  });
}

test('the picture: 4:3 or square pixels, fitted or enlarged by a whole number', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  for (const [query, wanted] of [
    // The stage's whole height (or width) in the shape asked for.
    ['aspect=square', (s) => s.w / s.h > 1.6 ? [s.h * 1.6, s.h] : [s.w, s.w / 1.6]],
    // The largest k for which k x 320 by k x 240 (4:3), or k x 200 (square pixels), fits.
    ['integer-scale', (s) => { const k = Math.floor(Math.min(s.w / 320, s.h / 240)); return [320 * k, 240 * k]; }],
    ['integer-scale&aspect=square', (s) => { const k = Math.floor(Math.min(s.w / 320, s.h / 200)); return [320 * k, 200 * k]; }],
  ]) {
    const { page, problems } = await openPage(browser.context, server, query);
    const { picture, stage } = await pictureIn(page);
    const [w, h] = wanted(stage);
    assert.ok(Math.abs(picture.w - w) <= 1 && Math.abs(picture.h - h) <= 1,
      `?${query}: the picture is ${picture.w} x ${picture.h} in ${stage.w} x ${stage.h}, not ${w} x ${h}`);
    // Centred in the stage.
    assert.ok(Math.abs(picture.x - stage.x - (stage.w - picture.w) / 2) <= 1, `?${query}: not centred across`);
    assert.ok(Math.abs(picture.y - stage.y - (stage.h - picture.h) / 2) <= 1, `?${query}: not centred down`);
    assert.deepStrictEqual(problems, []);
    await page.close();
  }
});

// Every read of the keyboard that finds no key waits a tick of the pace, 30 a second at
// speed 1: a replay takes at least that many ticks at the speed asked for, and gives the
// same game.
test('?speed sets the pace of the game, not its course', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const recording = fs.readFileSync(path.join(sourceDir, firstBricks), 'utf8');
  const reads = Number(recording.match(/\nend (\d+)\n/)[1]);
  const keys = recording.split('\n').filter((l) => l.startsWith('key ')).length;
  const { page, problems } = await openPage(browser.context, server, 'trace&mute&speed=0.5&replay=/src/' + firstBricks);
  const started = Date.now();
  await page.click('#cover');
  await page.waitForFunction(() => window.rovenda.state === 'ended', null, { timeout: 120000, polling: 100 });
  const seconds = (Date.now() - started) / 1000;
  const least = (reads - keys - 1) / (30 * 0.5);
  assert.ok(seconds >= least, `the replay took ${seconds} s, less than its ${least} s at speed 0.5`);
  assert.strictEqual(await page.evaluate(() => window.rovenda.trace()), nativeTrace(recording));
  assert.deepStrictEqual(problems, []);
});

// What the page sends to the loudspeaker, heard where its audio graph meets the output:
// nothing at all while muted, the brick tones otherwise.
test('?mute plays the game silently', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  await browser.context.addInitScript(() => {
    const heard = (window.heard = { peak: 0, samples: 0, until: 0 });
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (target, ...rest) {
      if (!(target instanceof AudioDestinationNode) || target.context instanceof OfflineAudioContext || this.isTap)
        return connect.call(this, target, ...rest);
      const tap = target.context.createScriptProcessor(4096, 1, 1);
      tap.isTap = true;
      tap.onaudioprocess = (e) => {
        const samples = e.inputBuffer.getChannelData(0);
        for (const s of samples) heard.peak = Math.max(heard.peak, Math.abs(s));
        heard.samples += samples.length;
        heard.until = Math.max(heard.until, e.playbackTime + samples.length / e.inputBuffer.sampleRate);
        e.outputBuffer.getChannelData(0).set(samples);
      };
      connect.call(this, tap);
      return connect.call(tap, target, ...rest);
    };
  });
  const listen = async (query) => {
    const { page, problems } = await openPage(browser.context, server, query + 'trace&speed=8&replay=/src/' + firstBricks);
    await page.click('#cover');
    await page.waitForFunction(() => window.rovenda.state === 'ended', null, { timeout: 120000, polling: 100 });
    const tones = await page.evaluate(() => window.rovenda.schedule.filter((x) => x.frequency === 440).length);
    // Until the output has taken what the last tone was scheduled in (on its clock).
    await page.waitForFunction(() => {
      const s = window.rovenda.schedule;
      return window.heard.until >= Math.max(...s.map((x) => x.start + x.seconds));
    }, null, { timeout: 60000, polling: 100 });
    const heard = await page.evaluate(() => window.heard);
    const trace = await page.evaluate(() => window.rovenda.trace());
    assert.deepStrictEqual(problems, []);
    await page.close();
    return { tones, heard, trace };
  };
  const loud = await listen('');
  assert.ok(loud.tones > 0, 'brick tones');
  assert.ok(loud.heard.samples > 0 && loud.heard.peak > 0.05, `unmuted, the output peaks at ${loud.heard.peak}`);
  const muted = await listen('mute&');
  // The queue is played muted too: its tones are scheduled and the game waits on them as
  // it does aloud, to the same trace. How many of them a cut of the queue takes back
  // depends on how far the output's clock has come, which a busy machine moves, so the
  // count is not compared.
  assert.ok(muted.tones > 0, 'the queue is played muted too');
  assert.strictEqual(muted.trace, loud.trace, 'the same game muted');
  assert.strictEqual(loud.trace, nativeTrace(fs.readFileSync(path.join(sourceDir, firstBricks), 'utf8')));
  assert.ok(muted.heard.samples > 0, 'the output ran');
  assert.strictEqual(muted.heard.peak, 0, 'muted, the output is silent');
});

test('an option the page does not take is said, not silently dropped', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  for (const [query, said] of [
    ['speed=abc', /\?speed=abc is not taken \(a number from 0\.25 to 8\): 1 instead/],
    ['speed=100', /\?speed=100 is not taken/],
    ['speed=', /\?speed= is not taken/],
  ]) {
    const { page } = await openPage(browser.context, server, query);
    await page.waitForFunction(() => window.rovenda.state === 'running');
    assert.match(await page.textContent('#status'), said, query);
    await page.close();
  }
  const { page } = await openPage(browser.context, server, 'speed=0.5');
  await page.waitForFunction(() => window.rovenda.state === 'running');
  assert.doesNotMatch(await page.textContent('#status'), /not taken/);
});
