// The games the page keeps: a game played in the page is found in the list after a
// reload (the tab left mid-run) and replays to the native trace of its download; the
// 52nd run prunes the oldest but never the best; a kept game's "Copy link" opens a page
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
      await window.rovenda.games.save({ id: i + 1, start: runs[i].start, score: runs[i].score, games: 1,
        reads: 0, seconds: 60 + i, ended: true }, text);
    }
  }, { runs, text: demo });
}
const keptIds = (page) => page.evaluate(async () => (await window.rovenda.games.list()).map((r) => r.id));

// The list as it is shown: its rows' cells, newest first.
async function shownRows(page) {
  return page.$$eval('#games-list tr', (rows) => rows.map((r) => Array.from(r.cells).slice(0, 3).map((c) => c.textContent)));
}

test('a game played is kept, found after a reload, and the 52nd run prunes the oldest but not the best', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  let { page, problems } = await openPage(browser.context, server, 'trace&speed=8');

  // Fifty-one runs kept, long ago: the oldest is the best (9000), the tenth ties with it;
  // the last 50 and the best are kept.
  const long = Date.now() - 100 * 86400 * 1000;
  const runs = Array.from({ length: 51 }, (_, i) => ({ start: long + i * 60000, score: i === 0 || i === 9 ? 9000 : 100 + i }));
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
  await waitFor(page, () => document.querySelectorAll('#games-list tr').length === 51);
  assert.match((await shownRows(page))[0][2], /playing/);
  assert.strictEqual(await page.isDisabled('#games-list tr:first-child button[data-act="delete"]'), true,
    'the game under way is not deleted');
  await page.keyboard.press('Escape');
  await page.reload();
  await waitFor(page, () => window.rovenda && window.rovenda.state !== 'loading');

  // The last 50 and the best kept: the second oldest went (the oldest and the tenth are
  // the best and its equal), the played game came.
  const ids = await keptIds(page);
  assert.strictEqual(ids.length, 51);
  assert.deepStrictEqual(ids.slice(0, 50), [1].concat(runs.slice(2).map((_, i) => i + 3)));
  await page.click('#games-button');
  await waitFor(page, () => document.querySelectorAll('#games-list tr').length === 51);
  const rows = await shownRows(page);
  assert.strictEqual(rows[0][1], String(score), 'the newest first, with its score');
  assert.match(rows[0][2], /^\d+:\d\d$/);
  assert.strictEqual(rows[50][1], '9000 (best)');
  assert.strictEqual(rows[42][1], '9000', 'the later of equals is not the best');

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
  // The list closes once the kept recording has been read.
  await waitFor(page, () => !document.getElementById('games').open);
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
  await waitFor(page, () => window.rovenda.games.lastLink);
  const link = await page.evaluate(() => window.rovenda.games.lastLink);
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
      const b = document.querySelector('#games-list button[data-act="delete"]').getBoundingClientRect();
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

// Delete: the row and its recording go, the next best becomes the best (and is the one the
// pruning then spares), Undo puts the game back as it was, an undo not taken lapses, and
// the list says what room the games take.
test('a kept game is deleted, put back by Undo, and the best\'s place goes to the next best', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, '');
  const long = Date.now() - 100 * 86400 * 1000;
  // The oldest is the best (9000), the second the next best (8000).
  const runs = Array.from({ length: 50 }, (_, i) => ({ start: long + i * 60000, score: i === 0 ? 9000 : i === 1 ? 8000 : 100 + i }));
  await seed(page, runs);
  await page.click('#games-button');
  await waitFor(page, () => document.querySelectorAll('#games-list tr').length === 50);
  const kB = (n) => (n * Buffer.byteLength(demo) / 1000).toFixed(1) + ' kB';
  assert.match(await page.textContent('#games-storage-text'), new RegExp('^50 games kept: their recordings take ' + kB(50).replace('.', '\\.') + '\\.'));

  // The best deleted, by the keyboard: the focus goes on to the row now in its place.
  const best = '#games-list tr[data-id="1"]';
  await page.focus(best + ' button[data-act="delete"]');
  await page.keyboard.press('Enter');
  await waitFor(page, () => !document.querySelector('#games-list tr[data-id="1"]'));
  assert.deepStrictEqual(await keptIds(page), runs.slice(1).map((_, i) => i + 2));
  await assert.rejects(page.evaluate(() => window.rovenda.games.recordingOf(1)), /missing or damaged/, 'its recording went too');
  assert.strictEqual(await page.evaluate(() => document.activeElement.closest('tr').dataset.id), '2');
  assert.match(await page.textContent('#games-undo-text'), /^Deleted the game of .*, score 9000\.$/);
  assert.strictEqual(await page.isVisible('#games-undo-button'), true);
  let rows = await shownRows(page);
  assert.strictEqual(rows[48][1], '8000 (best)');
  assert.match(await page.textContent('#games-storage-text'), new RegExp('^49 games kept: their recordings take ' + kB(49).replace('.', '\\.')));

  // Undo: it is back, with its recording, and the best again.
  await page.click('#games-undo-button');
  await waitFor(page, () => document.querySelectorAll('#games-list tr').length === 50);
  assert.strictEqual(await page.isVisible('#games-undo'), false);
  assert.deepStrictEqual(await keptIds(page), runs.map((_, i) => i + 1));
  assert.strictEqual(await page.evaluate(() => window.rovenda.games.recordingOf(1)), demo);
  rows = await shownRows(page);
  assert.strictEqual(rows[49][1], '9000 (best)');
  assert.strictEqual(rows[48][1], '8000');

  // Deleted again, the undo let lapse (its time made short here): it stays deleted.
  await page.evaluate(() => { window.rovenda.games.undoSeconds = 0.2; });
  await page.click(best + ' button[data-act="delete"]');
  await waitFor(page, () => document.getElementById('games-undo').hidden && !document.querySelector('#games-list tr[data-id="1"]'));
  await page.click('#games-close');
  // A write of it still under way when it was deleted (a run that just ended) lands after:
  // it does not bring it back.
  await page.evaluate((text) => window.rovenda.games.save({ id: 1, start: 1, score: 9000, games: 1, reads: 0, seconds: 60, ended: true }, text), demo);
  assert.strictEqual((await keptIds(page)).includes(1), false, 'a late write brought the deleted run back');

  // The next best is the best now: the third game kept after it prunes the oldest of the
  // others (the best and the last 50 stay).
  await page.evaluate(async (text) => {
    for (const id of [100, 101, 102])
      await window.rovenda.games.save({ id, start: Date.now() + id, score: id - 50, games: 1, reads: 0, seconds: 9, ended: true }, text);
  }, demo);
  const ids = await keptIds(page);
  assert.deepStrictEqual(ids, [2].concat(runs.slice(3).map((_, i) => i + 4), [100, 101, 102]));
  await page.reload();
  await waitFor(page, () => window.rovenda && window.rovenda.state !== 'loading');
  assert.deepStrictEqual(await keptIds(page), ids);
  assert.deepStrictEqual(problems, []);
});

// The browser is asked to keep the storage at the first game kept in a visit, never
// waited for (here it never answers), not again in that visit nor for a week, and the
// list says what the browser said; without the API the game is kept all the same.
const startGame = async (page) => {
  await page.click('#cover');
  for (const k of ['ArrowRight', 'ArrowLeft', 's', 'Shift+S', '5', 'Enter']) await page.keyboard.press(k);
  await waitFor(page, () => window.rovenda.trace().includes('\nlaunch 1 '));
};
const storageStub = () => {
  const answers = JSON.parse(sessionStorage.getItem('stub') || '{}');
  window.persistCalls = 0;
  if (answers.none) {
    Object.defineProperty(Navigator.prototype, 'storage', { get: () => undefined });
    return;
  }
  let granted = Boolean(answers.granted);
  navigator.storage.persisted = async () => granted;
  navigator.storage.persist = () => {
    window.persistCalls++;
    if (answers.answer === undefined) return new Promise(() => {});
    granted = answers.answer;
    return Promise.resolve(granted);
  };
};

test('the browser is asked once to keep the games, never waited for, and the list says what it said', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  await browser.context.addInitScript(storageStub);
  const stubbed = async (answers, query = 'trace&speed=8') => {
    const page = await browser.context.newPage();
    await page.goto(server.url + '/index.html');
    await page.evaluate((a) => sessionStorage.setItem('stub', JSON.stringify(a)), answers);
    await page.goto(server.url + '/index.html?' + query);
    await waitFor(page, () => window.rovenda && window.rovenda.state !== 'loading');
    return page;
  };
  const listed = async (page) => {
    await page.click('#games-button');
    await waitFor(page, () => document.querySelector('#games-list tr') && document.getElementById('games-storage-text').textContent);
    const shown = { text: await page.textContent('#games-storage-text'), ask: await page.isVisible('#games-ask') };
    await page.keyboard.press('Escape');
    return shown;
  };
  const kept = (page) => page.evaluate(async () => (await window.rovenda.games.list()).map((r) => r.reads));

  // Not persisted, and the browser never answers: asked when the game is kept, not at load.
  let page = await stubbed({});
  await page.waitForTimeout(500);
  assert.strictEqual(await page.evaluate(() => window.persistCalls), 0, 'not asked before a game is kept');
  await startGame(page);
  await waitFor(page, () => window.persistCalls === 1);
  // Kept all the same, and written again as it goes.
  await waitFor(page, async () => (await window.rovenda.games.list()).length === 1);
  const first = (await kept(page))[0];
  await waitFor(page, async (r) => (await window.rovenda.games.list())[0].reads > r, first);
  let shown = await listed(page);
  assert.match(shown.text, /^One game kept: their recordings take [\d.]+ (bytes|kB)\..* The browser may clear them when the device runs short of room/);
  assert.strictEqual(shown.ask, true);
  // A second game in the same visit, and a new visit within the week: not asked again.
  await page.keyboard.press('Pause');
  await page.goto(server.url + '/index.html?trace&speed=8');
  await waitFor(page, () => window.rovenda && window.rovenda.state !== 'loading');
  await startGame(page);
  await waitFor(page, async () => (await window.rovenda.games.list()).length === 2);
  await page.waitForTimeout(1500);
  assert.strictEqual(await page.evaluate(() => window.persistCalls), 0, 'not asked again within the week');
  await page.close();

  // The player's button asks at once; the browser agrees, and the list says so.
  page = await stubbed({ answer: true });
  await page.click('#games-button');
  await waitFor(page, () => !document.getElementById('games-ask').hidden);
  await page.click('#games-ask');
  await waitFor(page, () => /keeps them until you delete them/.test(document.getElementById('games-storage-text').textContent));
  assert.strictEqual(await page.evaluate(() => window.persistCalls), 1);
  assert.strictEqual(await page.isVisible('#games-ask'), false);
  assert.match(await page.textContent('#games-note'), /will keep the games/);
  await page.close();

  // Already persisted: nothing to ask.
  page = await stubbed({ granted: true });
  await page.evaluate(() => localStorage.clear());
  await startGame(page);
  await waitFor(page, async () => (await window.rovenda.games.list()).length === 3);
  shown = await listed(page);
  assert.match(shown.text, /The browser keeps them until you delete them or clear this site's data\.$/);
  assert.strictEqual(shown.ask, false);
  assert.strictEqual(await page.evaluate(() => window.persistCalls), 0);
  await page.close();

  // A browser without the storage API: kept, and said so.
  page = await stubbed({ none: true });
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await startGame(page);
  await waitFor(page, async () => (await window.rovenda.games.list()).length === 4);
  shown = await listed(page);
  assert.match(shown.text, /^4 games kept: .*This browser does not say whether it keeps them for good/);
  assert.strictEqual(shown.ask, false);
  assert.deepStrictEqual(problems, []);
});

test('the list says the dates and lengths of the runs kept, as the player reads them', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser({ locale: 'en-GB', timezoneId: 'UTC' });
  t.after(async () => { await browser.close(); server.close(); });
  const { page } = await openPage(browser.context, server, 'speed=8');
  const runs = [
    // [start, seconds played, score, what the row shows]
    [Date.UTC(2026, 11, 31, 23, 59, 50), 0, null, ['31 Dec 2026, 23:59', '–', '0:00']],
    [Date.UTC(2027, 0, 4, 9, 5, 7), 59.5, 640, ['4 Jan 2027, 09:05', '640', '1:00']],
    [Date.UTC(2027, 0, 4, 13, 0, 0), 3599.4, 6800, ['4 Jan 2027, 13:00', '6800 (best)', '59:59']],
    [Date.UTC(2027, 1, 28, 0, 0, 0), 4985, 320, ['28 Feb 2027, 00:00', '320', '83:05']],
  ];
  await page.evaluate(async ({ runs, text }) => {
    for (let i = 0; i < runs.length; i++) {
      const [start, seconds, score] = runs[i];
      await window.rovenda.games.save({ id: i + 1, start, score, games: 1, reads: 0, seconds, ended: true }, text);
    }
  }, { runs, text: demo });
  await page.click('#games-button');
  await waitFor(page, () => document.querySelectorAll('#games-list tr').length === 4);
  assert.deepStrictEqual(await shownRows(page), runs.map((r) => r[3]).reverse());
});

// Records the page's store holds but that prove nothing (a score without its recording, a
// key no build writes, dates in the future) never decide what is kept.
test('hostile records in the store: the best is the best recorded, and the order of writing prunes', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page } = await openPage(browser.context, server, 'speed=8');
  const future = Date.UTC(2099, 0, 1);
  await page.evaluate(async ({ future, text }) => {
    const games = window.rovenda.games;
    for (let i = 1; i <= 48; i++) await games.save({ id: i, start: future + i, score: 100, games: 1, reads: 0, seconds: 9, ended: true }, text);
    // Written beside the page's writer: a huge score with no recording, and a record
    // under a key of text.
    const db = await new Promise((resolve, reject) => {
      const r = indexedDB.open('rovenda', 1);
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const tx = db.transaction('runs', 'readwrite');
    tx.objectStore('runs').put({ id: 5000, start: Date.now(), score: 999999999, games: 1, reads: 0, seconds: 9, ended: true, bytes: 10 });
    tx.objectStore('runs').put({ id: 'stray', start: 1, score: 5 });
    await new Promise((resolve) => { tx.oncomplete = resolve; });
    db.close();
  }, { future, text: demo });
  await page.click('#games-button');
  await waitFor(page, () => document.querySelectorAll('#games-list tr').length === 49);
  const best = await page.$$eval('#games-list tr', (rows) => rows.filter((r) => /best/.test(r.cells[1].textContent)).map((r) => r.dataset.id));
  assert.deepStrictEqual(best, ['1'], 'the score without its recording is not the best');
  await page.click('#games-close');

  const kept = async (id, start) => {
    await page.evaluate(({ id, start, text }) => window.rovenda.games.save({ id, start, score: 50, games: 1, reads: 0, seconds: 9, ended: true }, text),
      { id, start, text: demo });
    return page.evaluate(() => new Promise((resolve) => {
      const r = indexedDB.open('rovenda', 1);
      r.onsuccess = () => {
        const keys = r.result.transaction('runs').objectStore('runs').getAllKeys();
        keys.onsuccess = () => { r.result.close(); resolve(keys.result); };
      };
    }));
  };
  // Past the last 50 and the best: the stray record goes first; then the record without
  // its recording, as the oldest written; never the game just kept, though its date is
  // before the others'.
  let ids = await kept(6000, Date.now());
  assert.strictEqual(ids.length, 51);
  assert.ok(ids.includes('stray'), JSON.stringify(ids));
  ids = await kept(7000, Date.now());
  assert.strictEqual(ids.length, 51);
  assert.ok(!ids.includes('stray') && ids.includes(5000) && ids.includes(6000) && ids.includes(7000), JSON.stringify(ids));
  ids = await kept(8000, Date.now());
  assert.strictEqual(ids.length, 51);
  assert.ok(!ids.includes(5000) && ids.includes(8000) && ids.includes(1), JSON.stringify(ids));
  ids = await kept(9000, Date.now());
  assert.ok(ids.includes(9000) && ids.includes(1) && !ids.includes(2), 'the oldest written but the best goes: ' + JSON.stringify(ids));
});
