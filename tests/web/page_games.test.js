// The games the page keeps: a game played in the page is found in the list after a
// reload (the tab left mid-run) and replays to the native trace of its download; the
// 51st run prunes the oldest but never the best; a kept game's "Copy link" opens a page
// that replays it. The store is seeded through the page's own writer, which applies the
// rule to every run it keeps.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, openPage, nativeTrace, count, sourceDir } = require('./support.js');

const demo = fs.readFileSync(path.join(sourceDir, 'docs/demo.rec'), 'utf8');
const waitFor = (page, fn, arg, timeout = 60000) => page.waitForFunction(fn, arg, { timeout, polling: 50 });

// Keeps `runs` ({ start, score }) through the page's writer, oldest first, each with the
// demo's recording; their ids are 1, 2, ...
function seed(page, runs) {
  return page.evaluate(async ({ runs, text }) => {
    for (let i = 0; i < runs.length; i++) {
      await window.RovendaGames.save({ id: i + 1, start: runs[i].start, score: runs[i].score, games: 1,
        reads: 0, seconds: 60 + i, ended: true }, text);
    }
  }, { runs, text: demo });
}
const keptIds = (page) => page.evaluate(async () => (await window.RovendaGames.list()).map((r) => r.id));

// The list as it is shown: its rows' cells, newest first.
async function shownRows(page) {
  return page.$$eval('#games-list tr', (rows) => rows.map((r) => Array.from(r.cells).slice(0, 3).map((c) => c.textContent)));
}

test('a game played is kept, found after a reload, and the 51st run prunes the oldest but not the best', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  let { page, problems } = await openPage(browser.context, server, 'trace&speed=8');

  // Fifty runs kept, long ago: the oldest is the best (9000), the tenth ties with it.
  const long = Date.now() - 100 * 86400 * 1000;
  const runs = Array.from({ length: 50 }, (_, i) => ({ start: long + i * 60000, score: i === 0 || i === 9 ? 9000 : 100 + i }));
  await seed(page, runs);
  assert.deepStrictEqual(await keptIds(page), runs.map((_, i) => i + 1));

  // A game played with the keys: four balls lost, then the tab is reloaded at the
  // replay question, the run not ended.
  await page.click('#cover');
  for (const k of ['ArrowRight', 'ArrowLeft', 's', 'Shift+S', '5', 'Enter']) await page.keyboard.press(k);
  await waitFor(page, () => window.rovenda.trace().includes('\nlaunch 1 '));
  while ((await page.evaluate(() => window.rovenda.trace())).split(' lost\n').length - 1 < 4) {
    await page.keyboard.press('s');
    await page.waitForTimeout(150);
  }
  const played = await page.evaluate(() => window.rovenda.trace());
  const score = Number(played.trim().split('\n').pop().split(' ')[7]);
  assert.ok(score >= 0);
  // The list opened from the keyboard: the game is there as it goes.
  await page.focus('#games-button');
  await page.keyboard.press('Enter');
  await waitFor(page, () => document.querySelectorAll('#games-list tr').length === 50);
  assert.match((await shownRows(page))[0][2], /playing/);
  await page.keyboard.press('Escape');
  await page.reload();
  await waitFor(page, () => window.rovenda && window.rovenda.state !== 'loading');

  // Fifty kept: the second oldest went (the oldest and the tenth are the best and its
  // equal), the played game came.
  const ids = await keptIds(page);
  assert.strictEqual(ids.length, 50);
  assert.deepStrictEqual(ids.slice(0, 49), [1].concat(runs.slice(2).map((_, i) => i + 3)));
  await page.click('#games-button');
  await waitFor(page, () => document.querySelectorAll('#games-list tr').length === 50);
  const rows = await shownRows(page);
  assert.strictEqual(rows[0][1], String(score), 'the newest first, with its score');
  assert.match(rows[0][2], /^\d+:\d\d$/);
  assert.strictEqual(rows[49][1], '9000 (best)');
  assert.strictEqual(rows[41][1], '9000', 'the later of equals is not the best');

  // Reachable by the keyboard, named for a screen reader.
  await page.keyboard.press('Tab');
  const focused = await page.evaluate(() => document.activeElement.getAttribute('aria-label'));
  assert.match(focused, new RegExp('^Replay: the game of .*, score ' + score + '$'));

  // Its download replays headless to the trace the page made as it was played.
  const [download] = await Promise.all([page.waitForEvent('download'),
    page.click('#games-list tr:first-child button[data-act="download"]')]);
  assert.match(download.suggestedFilename(), new RegExp('^rovenda-\\d{4}-\\d\\d-\\d\\d-\\d{6}-' + score + '\\.rec$'));
  const recording = fs.readFileSync(await download.path(), 'utf8');
  const expected = nativeTrace(recording);
  assert.strictEqual(count(expected, 'launch'), 4);
  assert.strictEqual(expected, played);

  // Replayed in the page: the same trace, and a replay is not kept.
  await page.click('#games-list tr:first-child button[data-act="replay"]');
  assert.strictEqual(await page.isVisible('#games'), false);
  await waitFor(page, () => window.rovenda.state === 'ended');
  assert.match(await page.textContent('#status'), /replay has ended/);
  assert.strictEqual(await page.evaluate(() => window.rovenda.trace()), expected);
  assert.deepStrictEqual(await keptIds(page), ids);
  assert.deepStrictEqual(problems, []);
});

test('a kept game\'s "Copy link" opens a page that replays it', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page } = await openPage(browser.context, server, 'trace&speed=8');
  await seed(page, [{ start: Date.now() - 3600000, score: 120 }]);
  await page.click('#games-button');
  await waitFor(page, () => document.querySelectorAll('#games-list tr').length === 1);
  await page.click('#games-list button[data-act="link"]');
  await waitFor(page, () => window.RovendaGames.lastLink);
  const link = await page.evaluate(() => window.RovendaGames.lastLink);
  assert.match(link, /\/index\.html\?trace&speed=8#r1=[A-Za-z0-9_-]+$/);
  assert.match(await page.textContent('#games-note'), /replays the game of|The link to the game of/);

  const other = await browser.context.newPage();
  await other.goto(link);
  await waitFor(other, () => window.rovenda && window.rovenda.state !== 'loading');
  await other.click('#cover');
  await waitFor(other, () => window.rovenda.state === 'ended');
  const trace = await other.evaluate(() => window.rovenda.trace());
  assert.ok(count(trace, 'step') > 100);
  assert.strictEqual(trace, nativeTrace(demo));
});

// The list stays inside the viewport on a phone held upright and on a laptop, its rows'
// buttons in sight.
test('the list fits the viewport', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page } = await openPage(browser.context, server, '');
  const runs = Array.from({ length: 30 }, (_, i) => ({ start: Date.now() - (40 - i) * 3600000, score: 50 * i }));
  await seed(page, runs);
  for (const [width, height] of [[390, 844], [1280, 800]]) {
    await page.setViewportSize({ width, height });
    await page.click('#games-button');
    await waitFor(page, () => document.querySelectorAll('#games-list tr').length === 30);
    const box = await page.evaluate(() => {
      const r = document.getElementById('games').getBoundingClientRect();
      const b = document.querySelector('#games-list button[data-act="link"]').getBoundingClientRect();
      return { r: [r.left, r.top, r.right, r.bottom], b: [b.left, b.top, b.right, b.bottom] };
    });
    const [l, tp, r, b] = box.r;
    assert.ok(l >= 0 && tp >= 0 && r <= width && b <= height, `${width}x${height}: the dialog at ${box.r}`);
    assert.ok(box.b[2] <= r && box.b[3] <= b, `${width}x${height}: the first row's last button at ${box.b}`);
    if (process.env.ROVENDA_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.ROVENDA_SCREENSHOTS, `games-${width}.png`) });
    await page.click('#games-close');
    assert.strictEqual(await page.isVisible('#games'), false);
  }
});
