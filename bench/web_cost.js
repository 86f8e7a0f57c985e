// What the page costs in headless Debian chromium (no GPU), served from a local server:
//   - the module and the page's files, compressed as a server would send them (gzip -9),
//   - the first frame on the canvas after the page starts loading (median of five loads),
//   - CPU while the game waits at its first key prompt,
//   - CPU while a replay plays (the flight of a won game, sound on, 30 steps a second),
//   - and for comparison the CPU of a page that only repaints a small square of a canvas
//     30 times a second: what any animation costs this browser.
// CPU is utime + stime of the whole browser (every process it started) from /proc over a
// fixed interval, as a share of one core.
//
//   node bench/web_cost.js WEB_DIR        (NODE_PATH must reach playwright-core)
// Environment: INTERVAL (seconds each CPU figure is measured over, default 20),
// ROVENDA_CHROMIUM (default /usr/bin/chromium).
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');
const { chromium } = require('playwright-core');

const webDir = path.resolve(process.argv[2] || 'build/web');
const root = path.resolve(__dirname, '..');
const interval = Number(process.env.INTERVAL || 20) * 1000;
const ticks = 100;  // clock ticks a second of /proc/PID/stat (USER_HZ)

function serve() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1)) || 'index.html';
    const file = name === 'won_game.rec' ? path.join(root, 'tests/data/won_game.rec') : path.join(webDir, name);
    if (!file.startsWith(webDir) && !file.endsWith('won_game.rec')) { res.writeHead(404); res.end(); return; }
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'text/plain' });
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The CPU seconds of `pid` and of every process below it, by process.
function treeCpu(pid) {
  const children = new Map();
  const all = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
      all.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / ticks);
    } catch { /* gone meanwhile */ }
  }
  const tree = new Map();
  const walk = (p) => {
    if (all.has(p)) tree.set(p, all.get(p));
    for (const c of children.get(p) || []) walk(c);
  };
  walk(pid);
  return tree;
}

// A share of one core over `ms`: what each process used meanwhile (one that ended
// meanwhile is left out, one that started counts whole).
async function cpuShare(pid, page, ms) {
  const before = treeCpu(pid);
  await page.waitForTimeout(ms);
  let used = 0;
  for (const [p, cpu] of treeCpu(pid)) used += cpu - (before.get(p) || 0);
  return used / (ms / 1000);
}

(async () => {
  const sizes = ['index.html', 'page.css', 'page.js', 'rovenda.js', 'rovenda.wasm'].map((f) => {
    const data = fs.readFileSync(path.join(webDir, f));
    return [f, data.length, zlib.gzipSync(data, { level: 9 }).length];
  });
  const raw = sizes.reduce((s, x) => s + x[1], 0);
  const gz = sizes.reduce((s, x) => s + x[2], 0);

  const server = await serve();
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  const browserServer = await chromium.launchServer({
    executablePath: process.env.ROVENDA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const pid = browserServer.process().pid;
  const browser = await chromium.connect(browserServer.wsEndpoint());
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });

  const firsts = [];
  for (let i = 0; i < 5; i++) {
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.rovenda.firstFrameAt !== null, null, { polling: 10 });
    firsts.push(await page.evaluate(() => window.rovenda.firstFrameAt));
    await page.close();
  }
  firsts.sort((a, b) => a - b);

  const idle = await context.newPage();
  await idle.goto(url);
  await idle.click('#cover');
  await idle.waitForTimeout(2000);
  const idleCpu = await cpuShare(pid, idle, interval);
  const idleFrames = await idle.evaluate(() => window.rovenda.frames);
  await idle.close();

  const play = await context.newPage();
  await play.goto(url + '?replay=won_game.rec');
  await play.click('#cover');
  await play.waitForTimeout(2000);
  const playCpu = await cpuShare(pid, play, interval);
  await play.close();

  // The floor: a page that only repaints a small square of a canvas 30 times a second.
  const floor = await context.newPage();
  await floor.setContent(`<canvas id="c" width="1280" height="800"></canvas><script>
    const c = document.getElementById('c').getContext('2d', { alpha: false, desynchronized: true });
    let n = 0;
    setInterval(() => { c.fillStyle = (n++ & 1) ? '#00a' : '#a00'; c.fillRect(10, 10, 20, 20); }, 1000 / 30);
  </script>`);
  await floor.waitForTimeout(2000);
  const floorCpu = await cpuShare(pid, floor, interval);
  await floor.close();

  await browser.close();
  await browserServer.close();
  server.close();

  const pct = (x) => (100 * x).toFixed(1) + ' %';
  for (const [f, r, g] of sizes) console.log(`  ${f.padEnd(14)} ${String(r).padStart(8)} bytes, ${String(g).padStart(7)} gzipped`);
  console.log(`size:          ${(raw / 1024).toFixed(0)} KB, ${(gz / 1024).toFixed(0)} KB compressed (gzip -9)`);
  console.log(`first frame:   ${firsts[2].toFixed(0)} ms after the page starts loading (median of five; ${firsts.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`idle at a prompt: ${pct(idleCpu)} of a core (${idleFrames} frames painted in all)`);
  console.log(`in play:       ${pct(playCpu)} of a core (a won game's flight, sound on)`);
  console.log(`the floor:     ${pct(floorCpu)} of a core (a page repainting a 20 x 20 square 30 times a second)`);
})().catch((err) => { console.error(err); process.exit(1); });
