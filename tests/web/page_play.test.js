// A short game played in the page with the keyboard, as a player would: the cover, the
// key prompts and the skill prompt, the serve, the playfield on the canvas, four balls
// lost, the end of the program, and the recording downloaded from the page, which must
// replay headless to the trace the page made. Then a held key's repeat, and the page's
// time of day.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const { startServer, launchBrowser, openPage, nativeTrace, count, decodePng } = require('./support.js');

// The page's key repeat, as the player's manual gives it: as in the window, after 250 ms, 30 times
// a second.
const repeatDelayMs = 250;
const repeatRate = 30;

const trace = (page) => page.evaluate(() => window.rovenda.trace());
const waitFor = (page, fn, arg, timeout = 30000) => page.waitForFunction(fn, arg, { timeout, polling: 50 });

// What the page shows, as a screenshot: the colour of screen pixel (x, y) at its place
// in the picture, and the picture's place on the page.
async function shownScreen(page) {
  const { rect, frameSize } = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { rect: { x: r.x, y: r.y, w: r.width, h: r.height }, frameSize: window.rovenda.frameSize };
  });
  const shot = decodePng(await page.screenshot());
  const place = (sx, sy) => [Math.floor(rect.x + (sx + 0.5) * rect.w / frameSize.width),
    Math.floor(rect.y + (sy + 0.5) * rect.h / frameSize.height)];
  return { rect, frameSize, shot, pixel: (sx, sy) => shot.rgb(...place(sx, sy)), place };
}

// The longest run of pixels along a line that are none of the screen's colours (within
// a tenth of a channel: a trace of a neighbour is no blur): the blend where one screen
// pixel meets the next.
function longestBlend(colourAt, from, to, palette) {
  const channels = (c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
  const near = (a, b) => channels(a).every((v, i) => Math.abs(v - channels(b)[i]) <= 25);
  let longest = 0;
  let run = 0;
  for (let i = from; i < to; i++) {
    const c = colourAt(i);
    run = palette.some((p) => near(c, p)) ? 0 : run + 1;
    longest = Math.max(longest, run);
  }
  return longest;
}

test('a game played with the keys, shown on the canvas, and its recording', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, 'trace&speed=8');
  // The stage 800 lines high, the bar below it: 200 rows enlarged 4 times.
  const bar = await page.evaluate(() => document.getElementById('bar').getBoundingClientRect().height);
  await page.setViewportSize({ width: 1280, height: 800 + Math.round(bar) });
  await page.waitForFunction(() => window.rovenda.box && window.rovenda.box.h === 800);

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
  const shown = await shownScreen(page);
  const { rect } = shown;
  assert.ok(Math.abs(rect.w / rect.h - 4 / 3) < 0.01, `the picture is 4:3, not ${rect.w} x ${rect.h}`);
  const expected = {
    'field': [[100, 120], '#0000aa'],
    'top wall': [[160, 8], '#aa5500'],
    'left wall': [[8, 100], '#aa5500'],
    'top-row brick': [[17, 45], '#aa0000'],
    'bottom-row brick': [[290, 69], '#aa5500'],
    'paddle': [[160, 168], '#00aa00'],
  };
  for (const [what, [at, colour]] of Object.entries(expected)) {
    assert.strictEqual(shown.pixel(...at), colour, what);
  }
  assert.strictEqual(shown.shot.rgb(Math.floor(rect.x) - 10, 400), '#000000', 'the letterbox is black');
  // Sharp and even: across the bricks and walls each edge blends over one line at most
  // (a smooth enlargement of the screen as it is would blur it over three or four), and
  // rows enlarged by a whole number (800 lines for 200) not at all.
  const palette = ['#0000aa', '#aa0000', '#aa5500', '#00aa00', '#000000'];
  const [, brickRow] = shown.place(0, 45);
  const [brickColumn] = shown.place(17, 0);
  assert.ok(longestBlend((x) => shown.shot.rgb(x, brickRow), Math.ceil(rect.x), Math.floor(rect.x + rect.w), palette) <= 1,
    'edges across a row blend over one pixel at most');
  assert.strictEqual(rect.h % shown.frameSize.height, 0);
  assert.strictEqual(longestBlend((y) => shown.shot.rgb(brickColumn, y), Math.ceil(rect.y), Math.floor(rect.y + rect.h), palette), 0,
    'rows enlarged by a whole number do not blend');
  // The picture is drawn in bands of rows: they meet without a seam, so a column through
  // the field, the walls and the bricks (no black on the screen there) shows no black.
  const [fieldColumn] = shown.place(100, 0);
  for (let y = Math.ceil(rect.y); y < Math.floor(rect.y + rect.h); y++)
    assert.notStrictEqual(shown.shot.rgb(fieldColumn, y), '#000000', `a seam at line ${y}`);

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
  assert.strictEqual(await page.evaluate(() => document.scrollingElement.scrollTop), 0, 'the download leaves the picture in place');
  const recording = fs.readFileSync(await download.path(), 'utf8');
  assert.match(recording, /^rovenda-recording 1\n/);
  assert.match(recording, /\nkey \d+ 00 4d\nkey \d+ 00 4b\nkey \d+ 73\nkey \d+ 53\n/);
  const pageTrace = await trace(page);
  assert.strictEqual(count(pageTrace, 'launch'), 4);
  assert.strictEqual(nativeTrace(recording), pageTrace);
  assert.deepStrictEqual(problems, []);
});

// A held key repeats after its delay, then steadily, measured as the window's is: in the
// reads at which the keys entered the buffer, at speed 1, the game reading the keyboard
// once a tick (30 a second) while it waits and once more for each key.
test('a held key repeats after its delay, then at its rate', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, '');
  await page.click('#cover');
  await page.keyboard.down('s');
  await page.waitForTimeout(1500);
  await page.keyboard.up('s');
  await page.waitForTimeout(200);
  const reads = (await page.evaluate(() => window.rovenda.recording())).split('\n')
    .filter((l) => / 73$/.test(l)).map((l) => Number(l.split(' ')[1]));
  const gaps = reads.slice(1).map((r, i) => r - reads[i]);
  assert.ok(gaps.length >= 10, `${gaps.length} repeats from holding the key 1.5 s`);
  // The first repeat waits the delay: its ticks, and one read for the key before it.
  const delayTicks = repeatDelayMs * 30 / 1000;
  assert.ok(gaps[0] >= delayTicks && gaps[0] <= delayTicks + 3, `the first repeat ${gaps[0]} reads after the press: ${gaps.join(' ')}`);
  // Then a key every 30 / rate ticks, and its read.
  const steady = gaps.slice(1).sort((a, b) => a - b);
  const median = steady[Math.floor(steady.length / 2)];
  assert.strictEqual(median, 30 / repeatRate + 1, `repeats every ${median} reads: ${gaps.join(' ')}`);
  assert.deepStrictEqual(problems, []);
});

// The page reads the local time of day to the hundredth: in a zone 5 h 45 min east of
// UTC, at 12:00:59.49 the time text of its first reading (the recording's time line)
// reads 12:00:59, at 12:00:59.50 it reads 12:01:00; and on the machine's own clock it
// falls between two readings of the local time taken around it.
test('the time of day is the local time, to the hundredth', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser({ timezoneId: 'Asia/Kathmandu' });
  t.after(async () => { await browser.close(); server.close(); });
  const firstTime = async (page) => {
    await page.goto(server.url + '/index.html');
    await page.waitForFunction(() => window.rovenda && /\ntime /.test(window.rovenda.recording ? window.rovenda.recording() : ''));
    return (await page.evaluate(() => window.rovenda.recording())).match(/\ntime (\S+)\n/)[1];
  };
  for (const [at, text] of [['12:00:59.490', '12:00:59'], ['12:00:59.500', '12:01:00']]) {
    const page = await browser.context.newPage();
    await page.clock.setFixedTime(new Date(`2026-12-26T${at}+05:45`));
    assert.strictEqual(await firstTime(page), text, `at ${at}`);
    await page.close();
  }
  // Seconds of the local day, to the hundredth, as the page's zone has them.
  const page = await browser.context.newPage();
  const local = () => page.evaluate(() => {
    const d = new Date();
    return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) + Math.floor(d.getMilliseconds() / 10) / 100;
  });
  const before = await local();
  const [h, m, s] = (await firstTime(page)).split(':').map(Number);
  const after = await local();
  if (after >= before) {  // no midnight between them
    const shown = (h * 60 + m) * 60 + s;
    // The time text rounds the seconds to the nearest: halves up.
    assert.ok(shown >= Math.floor(before + 0.5) && shown <= Math.floor(after + 0.5),
      `the page read ${shown} s between ${before} and ${after}`);
  }
});
