// Replays in the page: a recording chosen with the file chooser, held while the page is
// hidden; recordings of 5 and 50 MB through the chooser and ?replay=, each to the trace of
// the native headless replay; and every kind of bad input, after which the page is still
// usable: a good file replays and the message is gone.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, launchBrowser, openPage, nativeTrace, count, sourceDir } = require('./support.js');

const steps = (page) => page.evaluate(() => window.rovenda.trace().split('\nstep ').length - 1);
const demo = path.join(sourceDir, 'docs/demo.rec');
const ended = (page, timeout = 60000) =>
  page.waitForFunction(() => window.rovenda.state === 'ended', null, { timeout, polling: 100 });

// Tells the page it is hidden or shown, as switching tabs does.
function setHidden(page, hidden) {
  return page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

// A recording of about `size` bytes that replays quickly: the demo's game, a block of
// comments in the middle of its keys (the replay reads through it as the game goes), and
// after the program has ended by itself, time lines past the number kept in memory and
// key lines to the size.
function bigRecording(file, size) {
  const lines = fs.readFileSync(demo, 'utf8').split('\n').filter((l) => l && !l.startsWith('end '));
  const at = lines.findIndex((l) => l.startsWith('key 800 '));
  const out = fs.openSync(file, 'w');
  const write = (text) => fs.writeSync(out, text);
  write(lines.slice(0, at).join('\n') + '\n');
  const comment = '# ' + 'padding '.repeat(12) + '\n';
  for (let n = 0; n < size * 0.4 / comment.length; n++) write(comment);
  write(lines.slice(at).join('\n') + '\nkey 850 20\n');  // the stop notice's key
  let block = '';
  for (let i = 0; i < 70000; i++) block += 'time 12:00:0' + (i % 10) + '\n';
  write(block);
  let written = fs.fstatSync(out).size;
  let read = 1000;
  while (written < size) {
    block = '';
    for (let i = 0; i < 10000; i++) block += 'key ' + read++ + ' 73\n';
    write(block);
    written += block.length;
  }
  write('end ' + read + '\n');
  fs.closeSync(out);
}

test('a chosen recording replays in the page, held while the page is hidden', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, 'trace&speed=2');
  await page.click('#cover');

  await page.setInputFiles('#replay', demo);
  await page.waitForFunction(() => window.rovenda.trace().includes('\nstep 40 '), null, { polling: 20 });
  assert.match(await page.textContent('#status'), /Replaying demo\.rec/);

  await setHidden(page, true);
  const atHide = await steps(page);
  assert.match(await page.textContent('#status'), /Paused while the page is hidden/);
  await page.waitForTimeout(1500);
  const whileHidden = await steps(page);
  // At most the step that was under way when the page hid.
  assert.ok(whileHidden - atHide <= 1, `${whileHidden - atHide} steps while hidden`);
  await page.waitForTimeout(500);
  assert.strictEqual(await steps(page), whileHidden, 'no step while hidden');

  // A replay is watched: shown again, it goes on by itself.
  await setHidden(page, false);
  await ended(page);
  const pageTrace = await page.evaluate(() => window.rovenda.trace());
  const expected = nativeTrace(fs.readFileSync(demo, 'utf8'));
  assert.strictEqual(count(pageTrace, 'step'), count(expected, 'step'));
  assert.strictEqual(pageTrace, expected);
  assert.match(await page.textContent('#status'), /replay has ended/);
  assert.match(await page.textContent('#message-title'), /The replay has ended/);

  // "Replay again" runs the same file again, to the same trace.
  await page.click('#message-actions button:text("Replay again")');
  await page.waitForFunction(() => window.rovenda.state === 'running');
  assert.strictEqual(await page.isVisible('#message'), false);
  await ended(page);
  assert.strictEqual(await page.evaluate(() => window.rovenda.trace()), expected);
  assert.deepStrictEqual(problems, []);
});

test('recordings of 5 and 50 MB replay through the chooser and ?replay=', { timeout: 600000 }, async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rovenda-big-'));
  const server = await startServer({
    '/gen/big.rec': (req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      fs.createReadStream(path.join(dir, 'big.rec')).pipe(res);
    },
  });
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const file = path.join(dir, 'big.rec');
  for (const mb of [5, 50]) {
    bigRecording(file, mb << 20);
    const expected = nativeTrace(null, file);
    assert.ok(count(expected, 'step') > 100);
    for (const how of ['chooser', '?replay=']) {
      const { page, problems } = await openPage(browser.context, server,
        'trace&speed=8' + (how === 'chooser' ? '' : '&replay=/gen/big.rec'));
      if (how === 'chooser') await page.setInputFiles('#replay', file);
      else await page.click('#cover');
      await ended(page, 300000);
      assert.strictEqual(await page.evaluate(() => window.rovenda.status), 0, `${mb} MB by ${how}`);
      assert.strictEqual(await page.evaluate(() => window.rovenda.trace()), expected, `${mb} MB by ${how}`);
      assert.deepStrictEqual(problems, []);
      await page.close();
    }
  }
});

test('after every kind of bad recording, a good one replays and the message goes', { timeout: 600000 }, async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rovenda-bad-'));
  const stalls = [];
  const server = await startServer({
    // Answers, sends a line, and then nothing.
    '/gen/stall.rec': (req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.write('rovenda-recording 1\n');
      stalls.push(res);
    },
    // A body that never ends and has no line end.
    '/gen/endless.rec': (req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.write('rovenda-recording 1\n');
      let gone = false;
      res.on('close', () => { gone = true; });
      const more = () => {
        if (gone) return;
        if (res.write('x'.repeat(65536))) setImmediate(more);
        else res.once('drain', more);
      };
      more();
    },
    '/gen/huge.rec': (req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': String(2 ** 30 + 1) });
      res.write('rovenda-recording 1\n');
      stalls.push(res);
    },
  });
  // Another origin that sends no CORS headers: the browser refuses its answer.
  const elsewhere = await startServer();
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    for (const r of stalls) r.destroy();
    server.close();
    elsewhere.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const expected = nativeTrace(fs.readFileSync(demo, 'utf8'));
  const write = (name, text) => {
    fs.writeFileSync(path.join(dir, name), text);
    return path.join(dir, name);
  };
  const corrupt = write('corrupt.rec', 'rovenda-recording 1\ntime 12:00:07\nkey 4x2 64\nend 9\n');
  const binary = write('binary.rec', Buffer.from([0x00, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 0xff, 0xfe]));
  const html = write('page.rec', '<!DOCTYPE html>\n<html><body>Not found</body></html>\n');
  const huge = path.join(dir, 'huge.rec');
  fs.writeFileSync(huge, 'rovenda-recording 1\n');
  fs.truncateSync(huge, 2 ** 30 + 1);  // sparse: takes no room

  // The message over the picture, in the player's words, with the technical line.
  async function refused(page, title, detail, timeout = 30000) {
    await page.waitForFunction(() => window.rovenda.state === 'failed', null, { timeout });
    assert.strictEqual(await page.isVisible('#message'), true);
    assert.match(await page.textContent('#message-title'), title);
    assert.match(await page.textContent('#message-detail'), detail);
    assert.strictEqual(await page.isVisible('#message-actions button:text("Play again")'), true);
  }
  async function goodReplay(page, what) {
    await page.setInputFiles('#replay', demo);
    await page.waitForFunction(() => window.rovenda.state === 'running');
    assert.strictEqual(await page.isVisible('#message'), false, `the message of ${what} is gone`);
    await ended(page);
    assert.strictEqual(await page.evaluate(() => window.rovenda.trace()), expected, `a good replay after ${what}`);
  }

  const byAddress = [
    ['a missing file', '/src/no-such.rec', /no recording at that address/, /no-such\.rec: HTTP 404/],
    ['a refusal by CORS', elsewhere.url + '/src/docs/demo.rec', /could not be fetched/, /Failed to fetch/],
    ['a binary file', '/rovenda.wasm', /not a Rovenda recording: it is not text/, /rovenda\.wasm:1: .*exit status 2/],
    ['a web page', '/index.html', /a web page, not a Rovenda recording/, /index\.html:1: .*exit status 2/],
    ['a line longer than 4 KiB', '/gen/endless.rec', /damaged/, /endless\.rec:2: a line longer than 4 KiB/],
    ['a file over 1 GiB', '/gen/huge.rec', /larger than 1 GiB/, /huge\.rec: the recording is larger than 1 GiB/],
    ['a download that stalls', '/gen/stall.rec', /stopped arriving/, /no data for 15 s/],
  ];
  for (const [what, url, title, detail] of byAddress) {
    const { page, problems } = await openPage(browser.context, server, 'trace&speed=8&replay=' + encodeURIComponent(url));
    await refused(page, title, detail);
    await goodReplay(page, what);
    // Failing fetches show in the console as the browser's own errors; nothing else may.
    assert.deepStrictEqual(problems.filter((p) => !/Failed to load resource|CORS|Access-Control/.test(p)), [], what);
    await page.close();
  }

  // Through the chooser, one after another on one page, a game under way at first.
  const { page, problems } = await openPage(browser.context, server, 'trace&speed=8');
  await page.click('#cover');
  const byChooser = [
    ['a corrupt line', corrupt, /damaged/, /corrupt\.rec:3: .*4x2.*exit status 2/],
    ['a binary file', binary, /not text/, /binary\.rec:1: /],
    ['a web page', html, /a web page/, /page\.rec:1: /],
    ['a file over 1 GiB', huge, /larger than 1 GiB/, /huge\.rec: the recording is larger than 1 GiB/],
  ];
  for (const [what, file, title, detail] of byChooser) {
    await page.setInputFiles('#replay', file);
    await refused(page, title, detail);
    await goodReplay(page, what);
  }
  // And "Play again" after a failure starts a game.
  await page.setInputFiles('#replay', corrupt);
  await refused(page, /damaged/, /corrupt\.rec/);
  await page.click('#message-actions button:text("Play again")');
  await page.waitForFunction(() => window.rovenda.state === 'running' && window.rovenda.frames > 0);
  assert.strictEqual(await page.isVisible('#message'), false);
  await page.keyboard.type('dasn5');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.rovenda.trace().startsWith('game 0.5 '));
  assert.deepStrictEqual(problems, []);
});

test('what is missing gives a plain message, never a blank page', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const message = (p) => p.textContent('#message-title');

  const noModule = await browser.context.newPage();
  await noModule.route('**/*.wasm', (route) => route.abort());
  await noModule.goto(server.url + '/index.html');
  await noModule.waitForFunction(() => window.rovenda.state === 'failed');
  assert.match(await message(noModule), /Rovenda could not be loaded/);

  const noWasm = await browser.context.newPage();
  await noWasm.addInitScript(() => { delete window.WebAssembly; });
  await noWasm.goto(server.url + '/index.html');
  await noWasm.waitForFunction(() => window.rovenda.state === 'failed');
  assert.match(await message(noWasm), /no WebAssembly/);

  // Opened as a file, the page says to serve it.
  const asFile = await browser.context.newPage();
  await asFile.goto('file://' + path.join(process.env.ROVENDA_WEB_DIR, 'index.html'));
  await asFile.waitForFunction(() => window.rovenda && window.rovenda.state === 'failed');
  assert.match(await message(asFile), /must be served by a web server/);
  assert.match(await asFile.textContent('#message-detail'), /scripts\/web\.sh/);

  // Without Web Audio the game still plays, silently, and says so.
  const noAudio = await browser.context.newPage();
  await noAudio.addInitScript(() => { delete window.AudioContext; delete window.webkitAudioContext; });
  await noAudio.goto(server.url + '/index.html?trace');
  await noAudio.waitForFunction(() => window.rovenda.state === 'running');
  await noAudio.click('#cover');
  assert.match(await noAudio.textContent('#status'), /no Web Audio/);
  await noAudio.keyboard.type('dasn5');
  await noAudio.keyboard.press('Enter');
  await noAudio.waitForFunction(() => window.rovenda.trace().startsWith('game 0.5 '));
});
