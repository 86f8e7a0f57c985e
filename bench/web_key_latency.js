// How long a key, or a tap on a touch control, takes to reach the page's picture in
// headless Debian chromium: from the event as the page receives it (its timeStamp) to the
// first change of the picture's canvases on the paddle's row, and to the next animation
// frame after that (by when the browser composes it). Measured at the serve wait, where
// the page rests between ticks and a key wakes it, and in flight, at presses spread over
// every phase of the 30-a-second tick (a random pause between presses), the paddle sent
// right and left in turn.
//
//   node bench/web_key_latency.js WEB_DIR   (NODE_PATH must reach playwright-core)
// Environment: SAMPLES (presses at each place, default 100), ROVENDA_CHROMIUM (default
// /usr/bin/chromium).
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const webDir = path.resolve(process.argv[2] || 'build/web');
const samples = Number(process.env.SAMPLES || 100);
const paddleRow = 168;  // the screen row the paddle is drawn on

function serve() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.svg': 'image/svg+xml' };
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1)) || 'index.html';
    const file = path.join(webDir, name);
    if (!file.startsWith(webDir + path.sep)) { res.writeHead(404); res.end(); return; }
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'text/plain' });
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// In the page: the moment of the last key or touch as the page got it, and of the first
// change of the paddle's row in the canvases after it, and of the animation frame after
// that. Only a change of that row alone counts (the ball passing it would join its rows).
function watch(row) {
  const w = (window.latency = { inputAt: null, pictureAt: null, frameAt: null });
  const taken = (e) => { w.inputAt = e.timeStamp; w.pictureAt = null; w.frameAt = null; };
  window.addEventListener('keydown', taken, true);
  window.addEventListener('pointerdown', taken, true);
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, dx, dy, sx, sy, sw, sh) {
    put.apply(this, arguments);
    if (arguments.length < 7 || w.inputAt === null || w.pictureAt !== null) return;
    const ky = image.height / 200;
    if (sy === row * ky && sh === ky) {
      w.pictureAt = performance.now();
      requestAnimationFrame(() => { w.frameAt = performance.now(); });
    }
  };
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// One press of the paddle's control, and how long it took to the picture and to the next
// frame; null when the picture did not change (the paddle at a wall).
async function sample(page, press, name) {
  await page.evaluate(() => { window.latency.inputAt = null; });
  await press(name);
  try {
    await page.waitForFunction(() => window.latency.frameAt !== null, null, { timeout: 2000, polling: 'raf' });
  } catch {
    return null;
  }
  const l = await page.evaluate(() => window.latency);
  return { toPicture: l.pictureAt - l.inputAt, toFrame: l.frameAt - l.inputAt };
}

// Where the game is, from its trace: the last line, and the balls launched.
const where = (page) => page.evaluate(() => {
  const lines = window.rovenda.trace().trimEnd().split('\n');
  return { last: lines[lines.length - 1], launches: lines.filter((l) => l.startsWith('launch ')).length };
});
const flying = (w) => w.last.startsWith('step ') && !w.last.endsWith(' lost');

// `count` presses at `place` ('serve wait' or 'in flight'), the paddle sent right and left
// in turn, a random pause between them; the game kept at that place (served, or a new
// game asked for after the fourth ball).
async function measure(page, controls, place, count) {
  const out = { toPicture: [], toFrame: [] };
  for (let i = 0, tries = 0; out.toPicture.length < count && tries < 20 * count; tries++) {
    const before = await where(page);
    if (before.last.startsWith('launch ') && place === 'in flight') {
      await controls.serve();
      await pause(200);
      continue;
    }
    if (!before.last.startsWith('launch ') && !flying(before)) {
      // A ball lost: the next is launched, or after the fourth the game asks again.
      await pause(300);
      const now = await where(page);
      if (now.last === before.last && before.launches % 4 === 0) await controls.newGame();
      continue;
    }
    if (place === 'serve wait' && !before.last.startsWith('launch ')) {
      await pause(100);
      continue;
    }
    const m = await sample(page, controls.press, i++ % 2 === 0 ? 'Right' : 'Left');
    const after = await where(page);
    const same = after.launches === before.launches && (place === 'in flight' ? flying(after) : after.last === before.last);
    if (m && same) {
      out.toPicture.push(m.toPicture);
      out.toFrame.push(m.toFrame);
    }
    await pause(60 + Math.random() * 140);
  }
  return out;
}

function summary(label, values) {
  const v = [...values].sort((a, b) => a - b);
  const mean = v.reduce((s, x) => s + x, 0) / v.length;
  return `${label.padEnd(34)} mean ${mean.toFixed(1).padStart(5)} ms   median ${v[Math.floor((v.length - 1) / 2)].toFixed(1).padStart(5)} ms   worst ${v[v.length - 1].toFixed(1).padStart(5)} ms   (${v.length})`;
}

async function session(browser, url, touch) {
  const context = await browser.newContext(touch
    ? { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true }
    : { viewport: { width: 1280, height: 800 } });
  await context.addInitScript(watch, paddleRow);
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.rovenda.state === 'running' && window.rovenda.frames > 0);
  // What the player does: by taps on the touch controls, or by keys.
  let controls;
  if (touch) {
    const cdp = await context.newCDPSession(page);
    await page.tap('#cover');
    await page.waitForSelector('#touch-play .touch-control');
    let id = 1;
    const tap = async (name) => {
      const b = await page.getByRole('button', { name, exact: true }).boundingBox();
      const p = { x: b.x + b.width / 2, y: b.y + b.height / 2, id: id++ };
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [p] });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [p] });
    };
    const prompts = async () => {
      for (const n of ['Right', 'Left', 'Serve', 'Sound']) { await tap(n); await pause(100); }
      await page.waitForSelector('#touch-keypad .touch-control');
      for (const n of ['1', 'Enter']) { await tap(n); await pause(100); }
    };
    controls = { press: tap, serve: () => tap('Serve'), newGame: async () => { await tap('y'); await pause(300); await prompts(); }, prompts };
  } else {
    await page.click('#cover');
    const key = (k) => page.keyboard.press(k);
    const prompts = async () => {
      for (const k of ['ArrowRight', 'ArrowLeft', 'Space', 's', '1', 'Enter']) { await key(k); await pause(100); }
    };
    controls = {
      press: (name) => key(name === 'Right' ? 'ArrowRight' : 'ArrowLeft'),
      serve: () => key('Space'),
      newGame: async () => { await key('y'); await pause(300); await prompts(); },
      prompts,
    };
  }
  await controls.prompts();
  await page.waitForFunction(() => window.rovenda.trace().includes('\nlaunch 1 '));
  await pause(500);
  const serveWait = await measure(page, controls, 'serve wait', samples);
  const inFlight = await measure(page, controls, 'in flight', samples);
  await context.close();
  return { serveWait, inFlight };
}

(async () => {
  const server = await serve();
  const browser = await chromium.launch({
    executablePath: process.env.ROVENDA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  const url = `http://127.0.0.1:${server.address().port}/index.html?trace`;
  console.log(`${new Date().toISOString()}  load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}  (${os.cpus().length} cores)`);
  for (const touch of [false, true]) {
    const r = await session(browser, url, touch);
    const what = touch ? 'tap' : 'key';
    console.log(summary(`${what} to picture, serve wait`, r.serveWait.toPicture));
    console.log(summary(`${what} to next frame, serve wait`, r.serveWait.toFrame));
    console.log(summary(`${what} to picture, in flight`, r.inFlight.toPicture));
    console.log(summary(`${what} to next frame, in flight`, r.inFlight.toFrame));
  }
  console.log(`load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  await browser.close();
  server.close();
})().catch((e) => { console.error(e); process.exit(1); });
