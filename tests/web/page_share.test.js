// Links that replay a recording: one made by `rovenda --share` opens the page, which
// replays it to the native trace; the page's own "Copy link" makes one that does the
// same; a broken link and one of a newer format give their plain messages.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const zlib = require('node:zlib');
const { startServer, launchBrowser, nativeTrace, count, sourceDir } = require('./support.js');

const demo = fs.readFileSync(path.join(sourceDir, 'docs/demo.rec'), 'utf8');
// A link's data for `bytes`, made here by the format's own rule: raw deflate, base64url.
const linkOf = (bytes) => zlib.deflateRawSync(Buffer.from(bytes)).toString('base64url');

// Opens `url`, starts it (the cover's click) and waits for the replay to end.
async function replayOf(context, url) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.rovenda && window.rovenda.state !== 'loading');
  await page.click('#cover');
  await page.waitForFunction(() => window.rovenda.state === 'ended', null, { timeout: 120000 });
  assert.match(await page.textContent('#status'), /replay has ended/);
  assert.deepStrictEqual(problems, []);
  return page;
}

test('a link made by --share replays its recording in the page', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const file = path.join(sourceDir, 'tests/data/won_game_again.rec');
  const link = execFileSync(process.env.ROVENDA_BINARY,
    ['--share', file, '--page', server.url + '/index.html?trace&speed=8']).toString().trim();
  assert.match(link, /^http:\/\/127\.0\.0\.1:\d+\/index\.html\?trace&speed=8#r1=[A-Za-z0-9_-]+$/);
  // The won game of 17.6 KB in about 2 KB of text.
  const data = link.slice(link.indexOf('#r1=') + 4);
  assert.ok(data.length < 2600, `${data.length} characters`);

  const page = await replayOf(browser.context, link);
  const trace = await page.evaluate(() => window.rovenda.trace());
  const expected = nativeTrace(fs.readFileSync(file, 'utf8'));
  assert.ok(count(expected, 'step') > 2000);
  assert.strictEqual(trace, expected);
  assert.match(trace, / won\n/);
});

test('"Copy link" makes a link of the run that replays it', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const file = path.join(sourceDir, 'docs/demo.rec');
  const first = await replayOf(browser.context,
    server.url + '/index.html?trace&speed=8&replay=/src/docs/demo.rec');
  await first.click('#copy-link');
  await first.waitForFunction(() => window.rovenda.sharedLink);
  const link = await first.evaluate(() => window.rovenda.sharedLink);
  assert.match(link, /#r1=[A-Za-z0-9_-]+$/);
  // The link replays the run the page recorded, which is the recording it replayed.
  const recorded = await first.evaluate(() => window.rovenda.recording());
  assert.strictEqual(nativeTrace(recorded), nativeTrace(fs.readFileSync(file, 'utf8')));
  const second = await replayOf(browser.context, link.replace(/replay=[^&#]*&?/, ''));
  assert.strictEqual(await second.evaluate(() => window.rovenda.trace()), nativeTrace(recorded));
});

test('a broken link and a link of a newer format give their messages', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const cases = [
    ['#r1=not*base64', /This link is broken: it does not hold a recording \(its text is not base64url\)/],
    // Valid base64url, but no raw deflate stream.
    ['#r1=AAAAAAAA', /This link is broken: it does not hold a recording/],
    // A deflate stream cut short.
    ['#r1=' + execFileSync(process.env.ROVENDA_BINARY, ['--share', path.join(sourceDir, 'docs/demo.rec'),
      '--page', 'http://x']).toString().trim().slice(13, 67), /This link is broken/],
    ['#r2=AAAA', /This link was made by a newer version of Rovenda \(link format r2\)/],
    ['#r17=anything', /newer version of Rovenda \(link format r17\)/],
    // What is meant as a link and is none: answered, never ignored.
    ['#R1=' + linkOf(demo), /This link is broken: .*#R1=.* is not how a link starts: #r1=/],
    ['#r-1=AAAA', /This link is broken: .*#r-1=AAAA is not how a link starts/],
    ['#r1', /This link is broken: .*#r1 is not how a link starts/],
    ['#r' + '7'.repeat(2000000), /This link is broken: .*#r7{38}… is not how a link starts/],
    // The recordings they hold, as the game's reader answers them.
    ['#r1=' + linkOf(demo.replace('rovenda-recording 1', 'rovenda-recording 2')), /made by a newer version of Rovenda: this page cannot replay it/],
    ['#r1=' + linkOf(demo.replace(/^time .*\n/gm, '')), /ends before its game does/],
    // The bytes exactly: a byte-order mark is no recording's first line, here as for --verify.
    ['#r1=' + linkOf(Buffer.concat([Buffer.from([0xEF, 0xBB, 0xBF]), Buffer.from(demo)])), /not a Rovenda recording.*\\xef\\xbb\\xbf/s],
  ];
  for (const [fragment, message] of cases) {
    const page = await browser.context.newPage();
    await page.goto(server.url + '/index.html' + fragment);
    await page.waitForFunction(() => window.rovenda && window.rovenda.state === 'failed');
    const what = fragment.slice(0, 30);
    assert.strictEqual(await page.isVisible('#message'), true, what);
    const text = await page.textContent('#message');
    assert.match(text, message, what);
    // Said in a few lines that fit their box, with a way on.
    assert.ok(text.length < 600, `${what}: ${text.length} characters`);
    const [box, actions] = [await page.locator('#message .box').boundingBox(), await page.locator('#message-actions button').count()];
    assert.ok(box.width <= 1280 && box.height <= 800, `${what}: ${JSON.stringify(box)}`);
    assert.ok(actions >= 1, `${what}: a way on`);
    await page.close();
  }
});
