// A whole game played with a pad alone, through a stand-in for the browser's Gamepad API:
// a button starts the page, the d-pad answers the key prompts, up and down step the skill
// (shown beside the picture) and south enters it, the stick held past its dead zone moves
// the paddle and repeats, the pad pulled out mid-hold stops the paddle and plugged back in
// works again, four balls lost, "n" at the question, and the downloaded recording replays
// headless to the trace the page made.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const { startServer, launchBrowser, openPage, nativeTrace, count } = require('./support.js');

const trace = (page) => page.evaluate(() => window.rovenda.trace());
const recording = (page) => page.evaluate(() => window.rovenda.recording());
const waitFor = (page, fn, arg, timeout = 30000) => page.waitForFunction(fn, arg, { timeout, polling: 50 });
const keysOf = (text) => [...text.matchAll(/^key \d+ (.+)$/gm)].map((m) => m[1]);

// The standard layout's button numbers.
const button = { south: 0, east: 1, west: 2, north: 3, up: 12, down: 13, left: 14, right: 15 };

// A pad as navigator.getGamepads hands it over, which the test sets through window.testPad.
// A tap holds a button down for exactly one reading of the pads and lets it go at the
// next, however late the page's ticks come on a loaded machine: a press that spanned a
// stall would repeat, as a button held that long should. `reads` counts the readings.
function standInPad() {
  const pad = {
    id: 'Stand-in pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
    axes: [0, 0, 0, 0],
  };
  const state = (down) => ({ pressed: down, touched: down, value: down ? 1 : 0 });
  let plugged = true;
  let tapping = null;  // the button of a tap, and how many readings it has seen
  window.testPad = {
    reads: 0,
    taps: 0,
    set(index, down) { pad.buttons[index] = state(down); },
    tap(index) { tapping = { index, seen: 0 }; },
    stick(x, y) { pad.axes[0] = x; pad.axes[1] = y; },
    plug(on) { plugged = on; pad.connected = on; },
  };
  Object.defineProperty(Navigator.prototype, 'getGamepads', {
    configurable: true,
    value: () => {
      window.testPad.reads++;
      if (tapping && plugged) {
        pad.buttons[tapping.index] = state(tapping.seen === 0);
        if (++tapping.seen === 2) {
          tapping = null;
          window.testPad.taps++;
        }
      }
      return [plugged ? pad : null, null, null, null];
    },
  });
}

test('a whole game played with a pad alone', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  await browser.context.addInitScript(standInPad);
  const { page, problems } = await openPage(browser.context, server, 'trace&speed=8');
  const press = async (...names) => {
    for (const n of names) {
      const taps = await page.evaluate((i) => { window.testPad.tap(i); return window.testPad.taps; }, button[n]);
      // A program that has ended reads its pads no more.
      await waitFor(page, (k) => window.testPad.taps > k || window.rovenda.state === 'ended', taps);
    }
  };
  // Until the pads have been read `n` more times: the page's ticks, not the wall clock.
  const readings = async (n) => {
    const from = await page.evaluate(() => window.testPad.reads);
    await waitFor(page, (k) => window.testPad.reads >= k, from + n);
  };
  const stick = (x, y) => page.evaluate(([a, b]) => window.testPad.stick(a, b), [x, y]);

  // A button starts the page, as a click would, and types nothing.
  await waitFor(page, () => window.rovenda.frames > 0);
  await press('south');
  await page.waitForSelector('#cover', { state: 'hidden' });
  assert.deepStrictEqual(keysOf(await recording(page)), []);

  // The key prompts, each by its button; the value is not shown there.
  await press('right', 'left', 'south');
  assert.strictEqual(await page.isVisible('#pad-value'), false, 'no value at a key prompt');
  await press('west');

  // The skill: up and down step it from the middle, clamped at 10; south enters it.
  await waitFor(page, () => /Skill: 5\b/.test((document.getElementById('pad-value') || {}).textContent));
  assert.strictEqual(await page.isVisible('#pad-value'), true);
  await press('up', 'up', 'up', 'up', 'up', 'up', 'down', 'down', 'down');
  await waitFor(page, () => /Skill: 7\b/.test((document.getElementById('pad-value') || {}).textContent));
  const screen = await page.locator('#screen').boundingBox();
  const shown = await page.locator('#pad-value').boundingBox();
  assert.ok(shown.y >= screen.y + screen.height || shown.x >= screen.x + screen.width || shown.x + shown.width <= screen.x,
    'the value is shown beside the picture, not on it');
  await press('south');
  await waitFor(page, () => window.rovenda.trace().includes('\nlaunch 1 '));
  assert.match(await trace(page), /^game 0\.699999988 /);  // 7 tenths, as a single
  assert.deepStrictEqual(keysOf(await recording(page)), ['00 4d', '00 4b', '20', '73', '37', '0d']);
  await waitFor(page, () => document.getElementById('pad-value').hidden);

  // The stick past its dead zone is the paddle's key held: it repeats. Pulled out mid-hold
  // the pad lets go; plugged back in, its stick at rest, it types nothing until moved.
  const rights = async () => keysOf(await recording(page)).filter((k) => k === '00 4d').length;
  const before = await rights();
  await stick(0.9, 0.1);
  await waitFor(page, (k) => window.rovenda.recording().split('\nkey ').length - 1 >= k, 6 + 10);
  await page.evaluate(() => window.testPad.plug(false));
  // The game reads what the last readings typed within a tick or two.
  await readings(5);
  const held = (await rights()) - before;
  assert.ok(held >= 10, `${held} Right keys from the stick held`);
  await readings(15);
  assert.strictEqual((await rights()) - before, held, 'no key once the pad is gone');
  await stick(0.1, 0);
  await page.evaluate(() => window.testPad.plug(true));
  await readings(10);
  assert.strictEqual((await rights()) - before, held, 'the stick at rest types nothing');
  await stick(-0.2, 0);  // within the dead zone
  await readings(10);
  assert.deepStrictEqual(keysOf(await recording(page)).slice(6).filter((k) => k !== '00 4d'), []);

  // South serves each ball; four are lost. East is "n", and south the stop notice's key.
  await press('south');
  await waitFor(page, () => window.rovenda.trace().includes('\nstep 1 '));
  while ((await trace(page)).split(' lost\n').length - 1 < 4) await press('south');
  while ((await page.evaluate(() => window.rovenda.state)) !== 'ended') await press('east', 'south');
  assert.strictEqual(await page.evaluate(() => window.rovenda.status), 0);
  assert.ok(keysOf(await recording(page)).includes('6e'), 'the answer was "n"');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const recorded = fs.readFileSync(await download.path(), 'utf8');
  const pageTrace = await trace(page);
  assert.strictEqual(count(pageTrace, 'launch'), 4);
  assert.strictEqual(nativeTrace(recorded), pageTrace);

  // The pad gets past the end: south presses "Play again", and a game starts anew.
  assert.strictEqual(await page.isVisible('#message-actions button:text("Play again")'), true);
  await press('south');
  await waitFor(page, () => window.rovenda.state === 'running');
  assert.strictEqual(await page.isVisible('#message'), false);
  await press('right');
  await waitFor(page, () => / 00 4d\n/.test(window.rovenda.recording()));
  assert.deepStrictEqual(problems, []);
});

test('a pad button held as the page starts starts it, and acts only once let go and pressed again', async (t) => {
  const server = await startServer();
  // As a browser holds a page's sound until a click, a tap or a key, which a pad's
  // button is none of.
  const browser = await launchBrowser({ args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=document-user-activation-required'] });
  t.after(async () => { await browser.close(); server.close(); });
  await browser.context.addInitScript(standInPad);
  await browser.context.addInitScript(() => window.testPad.set(15, true));  // right, held from the first
  const { page, problems } = await openPage(browser.context, server, 'speed=8');
  await page.waitForSelector('#cover', { state: 'hidden' });
  // Held across many of the host's readings of the pads: no key, no repeat. (Nothing
  // here is a gesture, as a pad's button is none: the run goes on without one.)
  await waitFor(page, () => window.testPad.reads >= 40 && window.rovenda.frames > 0);
  assert.deepStrictEqual(keysOf(await recording(page)), []);
  await page.evaluate(() => window.testPad.set(15, false));
  const let_go = await page.evaluate(() => window.testPad.reads);
  await waitFor(page, (k) => window.testPad.reads >= k, let_go + 3);
  assert.deepStrictEqual(keysOf(await recording(page)), []);
  const taps = await page.evaluate(() => { window.testPad.tap(15); return window.testPad.taps; });
  await waitFor(page, (k) => window.testPad.taps > k, taps);
  await waitFor(page, () => / 00 4d\n/.test(window.rovenda.recording()));
  assert.deepStrictEqual(keysOf(await recording(page)), ['00 4d']);
  assert.deepStrictEqual(problems, []);
});
