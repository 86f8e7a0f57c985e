// Replays in the page: a recording chosen with the file chooser while a game waits, and
// the page hidden halfway: the replay stops while hidden, goes on when shown, and gives
// the trace of the native headless replay, no step lost and none added.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, openPage, nativeTrace, count, sourceDir } = require('./support.js');

const steps = (page) => page.evaluate(() => window.rovenda.trace().split('\nstep ').length - 1);

// Tells the page it is hidden or shown, as switching tabs does.
function setHidden(page, hidden) {
  return page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

test('a chosen recording replays in the page, paused while the page is hidden', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, 'trace&speed=2');
  await page.click('#cover');

  const file = path.join(sourceDir, 'docs/demo.rec');
  await page.setInputFiles('#replay', file);
  await page.waitForFunction(() => window.rovenda.trace().includes('\nstep 40 '), null, { polling: 20 });
  assert.match(await page.textContent('#status'), /Replaying demo\.rec/);

  await setHidden(page, true);
  const atHide = await steps(page);
  assert.match(await page.textContent('#status'), /Paused/);
  await page.waitForTimeout(1500);
  const whileHidden = await steps(page);
  // At most the step that was under way when the page hid.
  assert.ok(whileHidden - atHide <= 1, `${whileHidden - atHide} steps while hidden`);
  await page.waitForTimeout(500);
  assert.strictEqual(await steps(page), whileHidden, 'no step while hidden');

  await setHidden(page, false);
  await page.waitForFunction(() => window.rovenda.state === 'ended', null, { timeout: 60000 });
  const pageTrace = await page.evaluate(() => window.rovenda.trace());
  const expected = nativeTrace(fs.readFileSync(file, 'utf8'));
  assert.strictEqual(count(pageTrace, 'step'), count(expected, 'step'));
  assert.strictEqual(pageTrace, expected);
  assert.match(await page.textContent('#status'), /replay has ended/);
  assert.deepStrictEqual(problems, []);
});

test('what is missing or broken gives a plain message, never a blank page', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const message = (p) => p.textContent('#message');

  const missing = await openPage(browser.context, server, 'replay=/src/no-such.rec');
  assert.strictEqual(await missing.page.isVisible('#message'), true);
  assert.match(await message(missing.page), /could not be loaded \(HTTP 404\)/);

  const broken = await openPage(browser.context, server, 'replay=/src/README.md');
  await broken.page.waitForFunction(() => window.rovenda.state === 'failed');
  assert.match(await message(broken.page), /the recording:\d+: .*\(exit status 2\)/);

  const noModule = await browser.context.newPage();
  await noModule.route('**/rovenda.wasm', (route) => route.abort());
  await noModule.goto(server.url + '/index.html');
  await noModule.waitForFunction(() => window.rovenda.state === 'failed');
  assert.match(await message(noModule), /Rovenda could not be loaded/);

  const noWasm = await browser.context.newPage();
  await noWasm.addInitScript(() => { delete window.WebAssembly; });
  await noWasm.goto(server.url + '/index.html');
  await noWasm.waitForFunction(() => window.rovenda.state === 'failed');
  assert.match(await message(noWasm), /no WebAssembly/);

  // Without Web Audio the game still plays, silently, and says so.
  const noAudio = await browser.context.newPage();
  await noAudio.addInitScript(() => { delete window.AudioContext; delete window.webkitAudioContext; });
  await noAudio.goto(server.url + '/index.html?trace');
  await noAudio.waitForFunction(() => window.rovenda.state === 'running');
  await noAudio.click('#cover');
  assert.match(await noAudio.textContent('#status'), /No Web Audio/);
  await noAudio.keyboard.type('dasn5');
  await noAudio.keyboard.press('Enter');
  await noAudio.waitForFunction(() => window.rovenda.trace().startsWith('game 0.5 '));
});
