// The score table in the page, against a real rovenda-server on the loopback that serves
// the page too: a row's link replays its recording to the native trace; the Scores view
// shows the rows as text; a submission asks the name once, keeps it, and says what the
// server made of the game.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { launchBrowser, nativeTrace, count, sourceDir } = require('./support.js');

// rovenda-server on a port of its choice, with a fresh database, serving the web folder.
async function startTable() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rovenda-table-'));
  const child = spawn(process.env.ROVENDA_SERVER_BINARY, ['--listen', '127.0.0.1:0',
    '--database', path.join(dir, 'scores.sqlite'), '--page', process.env.ROVENDA_WEB_DIR,
    '--page-url', '/index.html?trace&speed=8'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)\//.exec(out);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error('rovenda-server ended: ' + code)));
  });
  return {
    url,
    close: () => { child.kill('SIGTERM'); fs.rmSync(dir, { recursive: true, force: true }); },
  };
}

async function submit(table, text, name) {
  const r = await fetch(table.url + '/api/submit?name=' + encodeURIComponent(name),
    { method: 'POST', body: text });
  return { status: r.status, body: await r.json() };
}

const won = fs.readFileSync(path.join(sourceDir, 'tests/data/won_game_again.rec'), 'utf8');

test('a row\'s link replays its recording in the page to the native trace', async (t) => {
  const table = await startTable();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); table.close(); });
  const entry = await submit(table, won, 'Ann');
  assert.strictEqual(entry.status, 201);
  const page = await browser.context.newPage();
  await page.goto(table.url + entry.body.links.watch);
  assert.match(page.url(), /\/index\.html\?trace&speed=8#r1=/);
  await page.waitForFunction(() => window.rovenda && window.rovenda.state !== 'loading');
  await page.click('#cover');
  await page.waitForFunction(() => window.rovenda.state === 'ended', null, { timeout: 120000 });
  const trace = await page.evaluate(() => window.rovenda.trace());
  const expected = nativeTrace(won);
  assert.ok(count(expected, 'step') > 2000);
  assert.strictEqual(trace, expected);
});

test('the Scores view shows the rows as text and a submission asks the name once', async (t) => {
  const table = await startTable();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); table.close(); });
  const markup = '<b>bold</b> & <img src=x>';
  assert.strictEqual((await submit(table, won, markup)).status, 201);

  const page = await browser.context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(table.url + '/index.html');
  await page.waitForFunction(() => window.rovenda && window.rovenda.state !== 'loading');
  // Scores opens from the kept games' list.
  await page.click('#games-button');
  await page.click('#table-button');
  await page.waitForFunction(() => window.rovenda.table.rows === 1);
  assert.strictEqual(await page.textContent('#table-rows th'), markup);
  assert.strictEqual(await page.locator('#table-rows b, #table-rows img').count(), 0);
  const href = await page.getAttribute('#table-rows a', 'href');
  assert.match(href, new RegExp('^' + table.url + '/watch/[0-9a-f]{64}$'));
  assert.match(await page.textContent('#table-proves'), /how fast a person/);
  await page.click('#table-daily');
  await page.waitForFunction(() => /Today's challenge \(\d{4}-\d\d-\d\d: time \d\d:\d\d:\d\d, skill \d+\)/
    .test(document.getElementById('table-board').textContent || ''));
  await page.click('#table-close');

  // No name yet: the dialog asks for it, and the game goes when it is kept.
  const served = (n) => {
    let text = 'rovenda-recording 1\n# ' + n + '\ntime 12:00:20\n';
    for (const c of 'dasn5\r') text += 'key 0 ' + c.charCodeAt(0).toString(16).padStart(2, '0') + '\n';
    return text + 'key 6 73\nkey 2006 73\nkey 4006 73\nkey 6006 73\nend 8009\n';
  };
  await page.evaluate((text) => window.rovenda.table.submit(text, 'a test game'), served('one'));
  await page.waitForFunction(() => document.getElementById('table').open);
  assert.match(await page.textContent('#table-note'), /Your name/);
  await page.fill('#table-name', 'Zoë');
  await page.click('#table-keep');
  await page.waitForFunction(() => /^a test game: Verified/.test(window.rovenda.table.lastSubmission));
  assert.strictEqual(await page.evaluate(() => window.rovenda.table.lastSubmission),
    'a test game: Verified: 800, 1st at skill 5');
  await page.click('#table-overall');
  await page.waitForFunction(() => window.rovenda.table.rows === 2);

  // Kept: the next one goes at once, and a refusal says why.
  await page.reload();
  await page.waitForFunction(() => window.rovenda && window.rovenda.state !== 'loading');
  await page.evaluate((text) => window.rovenda.table.submit(text, 'again'), served('one'));
  await page.waitForFunction(() => /^again: /.test(window.rovenda.table.lastSubmission));
  assert.strictEqual(await page.evaluate(() => window.rovenda.table.lastSubmission),
    'again: Already on the table: 800, 1st at skill 5');
  await page.evaluate(() => window.rovenda.table.submit('rovenda-recording 1\nkey x\n', 'broken'));
  await page.waitForFunction(() => /^broken: /.test(window.rovenda.table.lastSubmission));
  assert.match(await page.evaluate(() => window.rovenda.table.lastSubmission),
    /^broken: Not taken: the recording does not replay: line 2/);
  assert.match(await page.textContent('#status'), /^broken: Not taken/);
  assert.deepStrictEqual(problems, []);
});

test('?daily plays today\'s challenge, which the table puts on the day\'s board', async (t) => {
  const table = await startTable();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); table.close(); });
  const day = await (await fetch(table.url + '/api/daily')).json();
  const page = await browser.context.newPage();
  await page.goto(table.url + '/index.html?daily');
  await page.waitForFunction(() => window.rovenda && window.rovenda.state !== 'loading');
  await page.click('#cover');
  // The four keys; the skill is the day's, typed by the page's host at its prompt.
  // Each prompt tells the page which key it asks for, through the challenge's host too.
  for (const k of ['d', 'a', 's', 'n']) {
    await page.waitForFunction(() => window.rovenda.keyChoice !== 'none');
    await page.keyboard.press(k);
  }
  await page.waitForFunction(() => /Playing today's challenge/.test(document.getElementById('status').textContent || ''));
  await page.waitForFunction((skill) => {
    const r = window.rovenda.recording();
    return r.includes('key ') && r.split('\n').filter((l) => l.startsWith('key ')).length >= 4 + String(skill).length + 1;
  }, day.skill);
  const recording = await page.evaluate(() => window.rovenda.recording());
  assert.deepStrictEqual(recording.split('\n').filter((l) => l.startsWith('time ')), ['time ' + day.time]);
  const typed = recording.split('\n').filter((l) => l.startsWith('key ')).slice(4)
    .map((l) => String.fromCharCode(parseInt(l.split(' ')[2], 16))).join('');
  assert.ok(typed.startsWith(day.skill + '\r'), JSON.stringify(typed));

  await page.evaluate(() => localStorage.setItem('rovenda.player', 'Day'));
  await page.evaluate((text) => window.rovenda.table.submit(text, 'today'), recording);
  await page.waitForFunction(() => /^today: /.test(window.rovenda.table.lastSubmission));
  assert.match(await page.evaluate(() => window.rovenda.table.lastSubmission),
    new RegExp('^today: Verified: 0, 1st at skill ' + day.skill + ', 1st in today\'s challenge$'));
});
