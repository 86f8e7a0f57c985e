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

async function measure(page, press, count) {
  const toPicture = [];
  const toFrame = [];
  for (let i = 0; i < count; i++) {
    await page.evaluate(() => { window.latency.inputAt = null; });
    await press(i % 2 === 0 ? 'Right' : 'Left');
    try {
      await page.waitForFunction(() => window.latency.frameAt !== null, null, { timeout: 2000, polling: 'raf' });
    } catch {
      continue;  // the paddle at a wall, or the row shared with the ball: not a sample
    }
    const l = await page.evaluate(() => window.latency);
    toPicture.push(l.pictureAt - l.inputAt);
    toFrame.push(l.frameAt - l.inputAt);
    await pause(60 + Math.random() * 140);
  }
  return { toPicture, toFrame };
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
  let press;
  if (touch) {
    const cdp = await context.newCDPSession(page);
    await page.tap('#cover');
    await page.waitForSelector('#touch-play .touch-control');
    const centres = {};
    for (const name of ['Right', 'Left', 'Serve', 'Sound']) {
      const b = await page.getByRole('button', { name, exact: true }).boundingBox();
      centres[name] = { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    }
    let id = 1;
    press = async (name) => {
      const p = { ...centres[name], id: id++ };
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [p] });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [p] });
    };
    for (const n of ['Right', 'Left', 'Serve', 'Sound']) { await press(n); await pause(100); }
    await page.waitForSelector('#touch-keypad .touch-control');
    for (const n of ['1', 'Enter']) { await page.getByRole('button', { name: n, exact: true }).tap(); await pause(100); }
  } else {
    await page.click('#cover');
    press = (name) => page.keyboard.press(name === 'Right' ? 'ArrowRight' : 'ArrowLeft');
    for (const k of ['ArrowRight', 'ArrowLeft', 'Space', 's', '1', 'Enter']) { await page.keyboard.press(k); await pause(100); }
  }
  await page.waitForFunction(() => window.rovenda.trace().includes('\nlaunch 1 '));
  await pause(500);
  const serveWait = await measure(page, press, samples);
  // In flight: served, at skill 1 the ball takes seconds to come down; a ball lost is
  // served again.
  const serve = touch ? () => press('Serve') : () => page.keyboard.press('Space');
  const inFlight = { toPicture: [], toFrame: [] };
  for (let round = 0; round < 20 && inFlight.toPicture.length < samples; round++) {
    await serve();
    await pause(300);
    const m = await measure(page, press, Math.min(20, samples - inFlight.toPicture.length));
    inFlight.toPicture.push(...m.toPicture);
    inFlight.toFrame.push(...m.toFrame);
  }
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
