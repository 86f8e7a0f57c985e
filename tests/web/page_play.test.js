// A short game played in the page with the keyboard, as a player would: the cover, the
// key prompts and the skill prompt, the serve, the playfield on the canvas, four balls
// lost, the end of the program, and the recording downloaded from the page, which must
// replay headless to the trace the page made.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const { startServer, launchBrowser, openPage, nativeTrace, count } = require('./support.js');

const trace = (page) => page.evaluate(() => window.rovenda.trace());
const waitFor = (page, fn, arg, timeout = 30000) => page.waitForFunction(fn, arg, { timeout, polling: 50 });

// The colour of screen pixel (x, y) as the canvas shows it.
async function screenPixel(page, x, y) {
  return page.evaluate(([sx, sy]) => {
    const { box, frameSize } = window.rovenda;
    const cx = Math.floor(box.x + (sx + 0.5) * box.w / frameSize.width);
    const cy = Math.floor(box.y + (sy + 0.5) * box.h / frameSize.height);
    const d = document.getElementById('screen').getContext('2d').getImageData(cx, cy, 1, 1).data;
    return '#' + [d[0], d[1], d[2]].map((v) => v.toString(16).padStart(2, '0')).join('');
  }, [x, y]);
}

test('a game played with the keys, shown on the canvas, and its recording', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, 'trace&speed=8');

  // The cover waits for a gesture; the title is already on the canvas beneath it.
  assert.strictEqual(await page.isVisible('#cover'), true);
  assert.match(await page.textContent('#cover'), /Click or press a key to start/);
  await waitFor(page, () => window.rovenda.frames > 0);
  await page.click('#cover');
  assert.strictEqual(await page.isVisible('#cover'), false);

  // The four keys: right, left, serve "s" and noise "S" (Shift counts), then the skill.
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('s');
  await page.keyboard.press('Shift+S');
  await page.keyboard.type('7.5');
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.rovenda.trace().includes('\nlaunch 1 '));
  const started = await trace(page);
  assert.match(started, /^game 0\.75 /);  // the skill prompt took "7.5"
  assert.strictEqual(count(started, 'step'), 0, 'no flight before the serve');

  // The playfield at rest before the serve, at the scaled places of its parts.
  await page.waitForTimeout(200);
  const { box } = await page.evaluate(() => window.rovenda);
  assert.ok(Math.abs(box.w / box.h - 4 / 3) < 0.01, `the picture is 4:3, not ${box.w} x ${box.h}`);
  const expected = {
    'field': [[100, 120], '#0000aa'],
    'top wall': [[160, 8], '#aa5500'],
    'left wall': [[8, 100], '#aa5500'],
    'top-row brick': [[17, 45], '#aa0000'],
    'bottom-row brick': [[290, 69], '#aa5500'],
    'paddle': [[160, 168], '#00aa00'],
  };
  for (const [what, [at, colour]] of Object.entries(expected)) {
    assert.strictEqual(await screenPixel(page, ...at), colour, what);
  }
  assert.strictEqual(await screenPixel(page, -10, 100), '#000000', 'the letterbox is black');

  // A held key repeats (after a delay, then steadily), and one press is one key.
  const rightKeys = (rec) => (rec.match(/ 00 4d\n/g) || []).length;
  const before = rightKeys(await page.evaluate(() => window.rovenda.recording()));
  await page.keyboard.down('ArrowRight');
  await page.waitForTimeout(1200);
  await page.keyboard.up('ArrowRight');
  await page.waitForTimeout(200);
  const repeated = rightKeys(await page.evaluate(() => window.rovenda.recording())) - before;
  assert.ok(repeated >= 5 && repeated <= 40, `${repeated} keys from holding the key 1.2 s`);

  // The serve starts the flight; four balls left alone are lost.
  await page.keyboard.press('s');
  await waitFor(page, () => window.rovenda.trace().includes('\nstep 1 '));
  while ((await trace(page)).split(' lost\n').length - 1 < 4) {
    await page.keyboard.press('s');
    await page.waitForTimeout(150);
  }
  // "n" at the replay question, and a key for the stop notice: the program ends.
  while ((await page.evaluate(() => window.rovenda.state)) !== 'ended') {
    await page.keyboard.press('n');
    await page.waitForTimeout(150);
  }
  assert.strictEqual(await page.evaluate(() => window.rovenda.status), 0);
  assert.match(await page.textContent('#status'), /ended/);

  // The downloaded recording replays headless to the page's own trace.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.match(download.suggestedFilename(), /^rovenda-.*\.rec$/);
  const recording = fs.readFileSync(await download.path(), 'utf8');
  assert.match(recording, /^rovenda-recording 1\n/);
  assert.match(recording, /\nkey \d+ 00 4d\nkey \d+ 00 4b\nkey \d+ 73\nkey \d+ 53\n/);
  const pageTrace = await trace(page);
  assert.strictEqual(count(pageTrace, 'launch'), 4);
  assert.strictEqual(nativeTrace(recording), pageTrace);
  assert.deepStrictEqual(problems, []);
});
