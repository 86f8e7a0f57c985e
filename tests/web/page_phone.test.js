// The page as touch players meet it, on a phone held upright and a tablet held sideways:
// a swipe over the picture or between the controls moves nothing while a game is played,
// every target takes a finger (48 CSS pixels), the key prompts say which control to tap,
// a broken link offers the ways on and a file chosen then replays, a link pasted into the
// open page replays, and a replay's Download gives the very file watched.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, openPage, sourceDir } = require('./support.js');

const demoFile = path.join(sourceDir, 'docs/demo.rec');
const waitFor = (page, fn, arg, timeout = 30000) => page.waitForFunction(fn, arg, { timeout, polling: 50 });
const control = (page, name) => page.getByRole('button', { name, exact: true });
const devices = [
  ['a phone upright', { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true }],
  ['a tablet sideways', { viewport: { width: 1180, height: 820 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true }],
];

// A one-finger swipe from (x, y) by (dx, dy), as the touch screen sends it.
async function swipe(page, x, y, dx, dy) {
  const cdp = await page.context().newCDPSession(page);
  const at = (f) => [{ x: x + dx * f, y: y + dy * f, id: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(0) });
  for (let i = 1; i <= 10; i++) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(i / 10) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}
const scrolled = (page) => page.evaluate(() => [document.scrollingElement.scrollTop, window.visualViewport.scale,
  String(window.getSelection())]);

// Every target shown, each way at least 48 CSS pixels.
async function smallTargets(page) {
  return page.$$eval('button, label, input[type="range"]', (els) => els.filter((e) => e.checkVisibility())
    .map((e) => [e.id || e.textContent.trim(), e.getBoundingClientRect()])
    .filter(([, r]) => r.width < 48 || r.height < 48).map(([n, r]) => `${n}: ${r.width} x ${r.height}`));
}

for (const [device, options] of devices) {
  test(`${device}: the swipes, the targets and the key prompts`, async (t) => {
    const server = await startServer();
    const browser = await launchBrowser(options);
    t.after(async () => { await browser.close(); server.close(); });
    const { page, problems } = await openPage(browser.context, server, 'trace&speed=8');
    await waitFor(page, () => window.rovenda.frames > 0);
    await page.tap('#cover');
    await waitFor(page, () => document.documentElement.classList.contains('touch'));

    // At each "Choose a key" prompt the control to tap is named beside it, and marked.
    const asked = [['Right', '▶'], ['Left', '◀'], ['Serve', 'Serve'], ['Sound', 'Sound']];
    for (const [name, label] of asked) {
      await waitFor(page, (l) => {
        const hint = document.getElementById('prompt-hint');
        return hint && !hint.hidden && hint.textContent === 'Tap ' + l + ' now';
      }, label);
      assert.deepStrictEqual(await page.$$eval('.touch-control.asked', (bs) => bs.map((b) => b.dataset.control)), [name]);
      // Beside the prompt: on its row of the picture, to the right of its text.
      const [hint, picture] = [await page.locator('#prompt-hint').boundingBox(), await page.locator('#screen').boundingBox()];
      const row = picture.y + (picture.height * 11.5) / 25;
      assert.ok(hint.y <= row && hint.y + hint.height >= row && hint.x >= picture.x + picture.width / 2 - 1 &&
        hint.x + hint.width <= picture.x + picture.width + 1, `${JSON.stringify(hint)} in ${JSON.stringify(picture)}`);
      await control(page, name).tap();
    }
    await waitFor(page, () => window.rovenda.lineTyped);
    assert.strictEqual(await page.isVisible('#prompt-hint'), false, 'nothing to tap at the skill prompt');
    for (const k of ['5', 'Enter']) await control(page, k).tap();
    await waitFor(page, () => window.rovenda.trace().startsWith('game 0.5 '));

    // A swipe over the picture, and one between the controls, move nothing.
    const picture = await page.locator('#screen').boundingBox();
    await swipe(page, picture.x + picture.width / 2, picture.y + picture.height * 0.7, 10, -280);
    const right = await control(page, 'Right').boundingBox();
    const serve = await control(page, 'Serve').boundingBox();
    await swipe(page, (right.x + right.width + serve.x) / 2, serve.y + serve.height / 2, 0, -280);
    await page.waitForTimeout(300);  // a scroll, had it started, would have moved by now
    assert.deepStrictEqual(await scrolled(page), [0, 1, '']);

    // Every target takes a finger: the bar's, the message's, the replay's and the list's.
    assert.deepStrictEqual(await smallTargets(page), []);
    await page.tap('#pause');
    await waitFor(page, () => window.rovenda.paused);
    assert.deepStrictEqual(await smallTargets(page), []);
    await page.tap('#message-actions button');
    await page.tap('#games-button');
    await waitFor(page, () => document.querySelectorAll('#games-list tr').length === 1);
    assert.deepStrictEqual(await smallTargets(page), []);
    await page.tap('#games-close');
    // A file chosen mid-game: the game is not dropped unasked.
    await page.setInputFiles('#replay', demoFile);
    await waitFor(page, () => window.rovenda.paused);
    assert.match(await page.textContent('#message-title'), /^Replay demo\.rec\?$/);
    assert.deepStrictEqual(await smallTargets(page), []);
    await page.tap('#message-actions button:text("Replay it")');
    await waitFor(page, () => window.rovenda.watch.reads > 10);
    assert.deepStrictEqual(await smallTargets(page), []);
    // In a replay the controls of play are not offered: they do nothing there.
    assert.strictEqual(await page.locator('.touch-control:visible').count(), 0);
    assert.strictEqual(await page.isVisible('#pause'), false);
    assert.deepStrictEqual(problems, []);
  });
}

test('a broken link offers the ways on, and a file chosen then replays; a link pasted into the page replays', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser(devices[0][1]);
  t.after(async () => { await browser.close(); server.close(); });
  const page = await browser.context.newPage();
  await page.goto(server.url + '/index.html?speed=8#r1=AAAA');
  await waitFor(page, () => window.rovenda && window.rovenda.state === 'failed');
  assert.match(await page.textContent('#message-title'), /This link is broken/);
  assert.deepStrictEqual(await page.$$eval('#message-actions button', (bs) => bs.map((b) => b.textContent)),
    ['Play again', 'Replay a recording…']);
  await page.setInputFiles('#replay', demoFile);
  await waitFor(page, () => window.rovenda.state === 'running' && window.rovenda.watch.reads > 10);
  assert.match(await page.textContent('#status'), /Replaying demo\.rec/);

  // A link pasted into the address of the page already open: it replays.
  const link = await page.evaluate(async (text) => (await import('./share.js')).link(text, location.href),
    fs.readFileSync(demoFile, 'utf8'));
  await page.evaluate((l) => { location.hash = l.slice(l.indexOf('#')); }, link);
  await waitFor(page, () => /Replaying the shared link/.test(document.getElementById('status').textContent));
  await waitFor(page, () => window.rovenda.watch.reads > 10);
  // And a broken one pasted is answered, with its ways on.
  await page.evaluate(() => { location.hash = '#r1=A'; });
  await waitFor(page, () => window.rovenda.state === 'failed');
  assert.match(await page.textContent('#message-title'), /This link is broken/);
});

test('a replay\'s Download gives the whole file watched, under its name; nothing is offered before a game', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page } = await openPage(browser.context, server, 'speed=2');
  await page.click('#cover');
  assert.strictEqual(await page.isDisabled('#download'), true, 'no game yet: nothing to download');
  assert.strictEqual(await page.isDisabled('#copy-link'), true);
  await page.setInputFiles('#replay', demoFile);
  await waitFor(page, () => window.rovenda.watch.reads > 50);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.strictEqual(download.suggestedFilename(), 'demo.rec');
  assert.ok(fs.readFileSync(await download.path()).equals(fs.readFileSync(demoFile)), 'the very bytes of the file');
  await page.click('#copy-link');
  await waitFor(page, () => window.rovenda.sharedLink);
  const text = await page.evaluate(async (l) => new TextDecoder().decode(await (await import('./share.js')).read(l.slice(l.indexOf('#')))),
    await page.evaluate(() => window.rovenda.sharedLink));
  assert.strictEqual(text, fs.readFileSync(demoFile, 'utf8'), 'the link holds the whole recording');
});
