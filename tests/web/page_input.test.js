// The page's way to the host core, as its touch controls and pads use it
// (window.rovenda.input): each control types its fixed key through the module, a pad's
// state goes through the module's mapping on the host's tick, and the page hears when the
// skill prompt reads a typed line. A game begun with them records keys that replay
// headless to the page's own trace.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { startServer, launchBrowser, openPage, nativeTrace } = require('./support.js');

const waitFor = (page, fn, arg, timeout = 30000) => page.waitForFunction(fn, arg, { timeout, polling: 20 });
const keysOf = (rec) => rec.split('\n').filter((l) => l.startsWith('key ')).map((l) => l.split(' ').slice(2).join(' '));

test('controls and a pad through the module, and the typed line heard', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, 'trace&speed=2');
  await waitFor(page, () => window.rovenda.frames > 0);
  await page.click('#cover');

  // The module's own list of the controls, by the names a screen reader reads.
  const names = await page.evaluate(() => window.rovenda.input.controls.map((c) => c.name + (c.keypad ? '*' : '')));
  assert.deepStrictEqual(names, ['Right', 'Left', 'Serve', 'Sound', 'y', 'n', '0*', '1*', '2*', '3*', '4*',
    '5*', '6*', '7*', '8*', '9*', '.*', 'Backspace*', 'Enter*']);
  // A pad read on the host's tick; its buttons as the test sets them.
  await page.evaluate(() => {
    window.lines = [];
    window.addEventListener('rovenda-line', (e) => window.lines.push(e.detail.typing));
    // A press is held for exactly one of the host's readings of the pads and let go at
    // the next, however late a loaded machine makes the ticks: a press that spanned a
    // stall would repeat, as a button held that long should.
    window.padTap = null;
    window.padTaps = 0;
    window.rovenda.input.pollPads = () => {
      let buttons = [];
      if (window.padTap && window.padTap.seen++ === 0) buttons = [window.padTap.button];
      else if (window.padTap) { window.padTap = null; window.padTaps++; }
      window.rovenda.input.pad(0, buttons, 0, 0);
    };
  });
  const keys = async () => keysOf(await page.evaluate(() => window.rovenda.recording()));
  const tapControl = async (name) => {
    const n = (await keys()).length;
    assert.strictEqual(await page.evaluate((c) => window.rovenda.input.control(c, true), name), true, name);
    await page.evaluate((c) => window.rovenda.input.control(c, false), name);
    await waitFor(page, (k) => window.rovenda.recording().split('\nkey ').length - 1 > k, n);
  };
  const pressPad = async (button) => {
    const n = (await keys()).length;
    const taps = await page.evaluate((b) => { window.padTap = { button: b, seen: 0 }; return window.padTaps; }, button);
    await waitFor(page, (k) => window.padTaps > k, taps);
    return n;
  };

  // The four keys: a control, the keyboard, the pad's south button, a control.
  await tapControl('Right');
  await page.keyboard.press('ArrowLeft');
  const before = await pressPad('south');
  await waitFor(page, (k) => window.rovenda.recording().split('\nkey ').length - 1 > k, before);
  assert.strictEqual(await page.evaluate(() => window.rovenda.input.control('Nothing', true)), false);
  await tapControl('Sound');

  // The skill prompt: the page hears the line start; the pad's up steps the value from 5.
  await waitFor(page, () => window.lines.length > 0);
  assert.deepStrictEqual(await page.evaluate(() => window.lines), [true]);
  assert.strictEqual(await page.evaluate(() => window.rovenda.input.lineTyped()), true);
  assert.strictEqual(await page.evaluate(() => window.rovenda.input.padValue()), 5);
  await pressPad('up');
  await pressPad('up');
  assert.strictEqual(await page.evaluate(() => window.rovenda.input.padValue()), 7);
  await pressPad('south');
  await waitFor(page, () => window.rovenda.trace().includes('\nlaunch 1 '));
  assert.deepStrictEqual(await page.evaluate(() => window.lines), [true, false]);
  assert.strictEqual(await page.evaluate(() => window.rovenda.input.padValue()), 0);

  const { trace, recording } = await page.evaluate(() => ({ trace: window.rovenda.trace(), recording: window.rovenda.recording() }));
  assert.match(trace, /^game 0\.699999988 /);
  assert.deepStrictEqual(keysOf(recording), ['00 4d', '00 4b', '20', '73', '37', '0d']);
  assert.strictEqual(nativeTrace(recording), trace);
  assert.deepStrictEqual(problems, []);
});
