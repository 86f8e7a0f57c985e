// What the page costs in headless Debian chromium (no GPU), served from a local server:
//   - the module and the page's files, compressed as a server would send them (gzip -9),
//   - the first frame on the canvas after the page starts loading, cold (a fresh context,
//     nothing cached) and warm (after a first visit: the cache and the service worker),
//     the median of five loads each,
//   - CPU while the game waits at its first key prompt,
//   - CPU while a replay plays (the flight of a won game, sound on, 30 steps a second),
//     REPS times, with where it goes (by process and thread, the mean of the plays),
//   - and for comparison, in the same rounds, the CPU of two floor pages: one that only
//     repaints a small square of a canvas 30 times a second (what any animation costs this
//     browser), and the same with a tone like the game's through Web Audio; each play's
//     figure less the floor with sound of its round is what the game adds to what the
//     browser takes for any page that animates and sounds.
//   - the steps a second of the same replay with the page's CPU throttled 4 times (CDP's
//     Emulation.setCPUThrottlingRate, a slow phone) and not, in turn, and the ticks that
//     came more than a whole tick late.
// CPU is utime + stime of the whole browser (every process it started) from /proc over a
// fixed interval, as a share of one core. Given a second web folder (an older build, say),
// the two pages' plays take turns in the same browser, so the figures are side by side
// under the same load of the machine.
//
//   node bench/web_cost.js WEB_DIR [OTHER_WEB_DIR]   (NODE_PATH must reach playwright-core)
// Environment: INTERVAL (seconds each CPU figure is measured over, default 20), REPS (the
// plays measured of each page, default 3), ROVENDA_CHROMIUM (default /usr/bin/chromium).
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');
const { chromium } = require('playwright-core');

const webDir = path.resolve(process.argv[2] || 'build/web');
const otherDir = process.argv[3] ? path.resolve(process.argv[3]) : null;
const root = path.resolve(__dirname, '..');
const interval = Number(process.env.INTERVAL || 20) * 1000;
const reps = Number(process.env.REPS || 3);
const ticks = 100;  // clock ticks a second of /proc/PID/stat (USER_HZ)

function serve() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
  const server = http.createServer((req, res) => {
    let name = decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1)) || 'index.html';
    let dir = webDir;
    if (otherDir && name.startsWith('other/')) {
      dir = otherDir;
      name = name.slice(6) || 'index.html';
    }
    const file = path.basename(name) === 'won_game_again.rec' ? path.join(root, 'tests/data/won_game_again.rec') : path.join(dir, name);
    if (!file.startsWith(dir + path.sep) && !file.endsWith('won_game_again.rec')) { res.writeHead(404); res.end(); return; }
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'text/plain' });
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// What a browser process is, from its command line (a renderer, the GPU process, the
// audio service...); chromium writes the command lines of the processes it forks as one
// string.
function processKind(pid) {
  try {
    const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
    const type = args.find((a) => a.startsWith('--type='));
    if (!type) return 'browser';
    const sub = args.find((a) => a.startsWith('--utility-sub-type='));
    return type.slice(7) + (sub ? ' ' + sub.split('.').pop() : '');
  } catch {
    return '?';
  }
}

// The CPU seconds of every thread of `pid` and of every process below it, each with what
// it is: "kind of process / thread name".
function treeCpu(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  const tree = new Map();
  const walk = (p) => {
    const kind = processKind(p);
    try {
      for (const t of fs.readdirSync(`/proc/${p}/task`)) {
        const stat = fs.readFileSync(`/proc/${p}/task/${t}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/\d+$/, '');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        tree.set(`${p}/${t}`, { what: `${kind} / ${name}`, cpu: (Number(fields[11]) + Number(fields[12])) / ticks });
      }
    } catch { /* gone meanwhile */ }
    for (const c of children.get(p) || []) walk(c);
  };
  walk(pid);
  return tree;
}

// A share of one core over `ms`: what each thread used meanwhile (one that ended
// meanwhile is left out, one that started counts whole), in all and by what it is.
async function cpuShare(pid, page, ms) {
  const before = treeCpu(pid);
  await page.waitForTimeout(ms);
  let used = 0;
  const parts = new Map();
  for (const [t, { what, cpu }] of treeCpu(pid)) {
    const d = cpu - (before.has(t) ? before.get(t).cpu : 0);
    used += d;
    parts.set(what, (parts.get(what) || 0) + d / (ms / 1000));
  }
  return { share: used / (ms / 1000), parts };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

(async () => {
  // The files the page loads, by the names the build gave them.
  const named = [...fs.readFileSync(path.join(webDir, 'index.html'), 'utf8').matchAll(/"([a-z]+\.[0-9a-f]{12}\.(?:js|css|wasm))"/g)].map((m) => m[1]);
  const sizes = ['index.html', ...new Set(named)].map((f) => {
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

  // The first frame after the page starts loading: cold, each time in a fresh context
  // (nothing cached, no service worker), and warm, in a context that visited once (the
  // browser's cache and the service worker's copy).
  const firstFrame = async (ctx) => {
    const page = await ctx.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.rovenda.firstFrameAt !== null, null, { polling: 10 });
    const at = await page.evaluate(() => window.rovenda.firstFrameAt);
    await page.close();
    return at;
  };
  const cold = [];
  for (let i = 0; i < 5; i++) {
    const fresh = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    cold.push(await firstFrame(fresh));
    await fresh.close();
  }
  const visited = await context.newPage();
  await visited.goto(url);
  await visited.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 });
  await visited.close();
  const firsts = [];
  for (let i = 0; i < 5; i++) firsts.push(await firstFrame(context));
  cold.sort((a, b) => a - b);
  firsts.sort((a, b) => a - b);

  const idle = await context.newPage();
  await idle.goto(url);
  await idle.click('#cover');
  await idle.waitForTimeout(2000);
  const idleCpu = (await cpuShare(pid, idle, interval)).share;
  const idleFrames = await idle.evaluate(() => window.rovenda.frames);
  await idle.close();

  // The floors: what this browser takes for any page that changes its picture 30 times a
  // second, without sound and with a tone like the game's (113 ms of a square wave every
  // 450 ms, through an "interactive" audio context, as the page's).
  const animation = `<canvas id="c" width="1280" height="800"></canvas><script>
    const c = document.getElementById('c').getContext('2d', { alpha: false, desynchronized: true });
    let n = 0;
    setInterval(() => { c.fillStyle = (n++ & 1) ? '#00a' : '#a00'; c.fillRect(10, 10, 20, 20); }, 1000 / 30);
  </script>`;
  const withSound = animation + `<script>
    document.addEventListener('click', () => {
      const a = new AudioContext({ latencyHint: 'interactive' });
      const n = 128, real = new Float32Array(n), imag = new Float32Array(n);
      for (let k = 1; k < n; k += 2) imag[k] = 4 / (Math.PI * k);
      const osc = a.createOscillator(), gate = a.createGain();
      osc.setPeriodicWave(a.createPeriodicWave(real, imag, { disableNormalization: true }));
      osc.frequency.value = 440;
      gate.gain.value = 0;
      osc.connect(gate).connect(a.destination);
      osc.start();
      setInterval(() => {
        const t = a.currentTime + 0.012;
        gate.gain.setValueAtTime(0.2, t);
        gate.gain.setValueAtTime(0, t + 0.113);
      }, 450);
    }, { once: true });
  </script>`;

  // The rounds: in each, every page plays and the floors are measured, in turn, so that
  // each round's figures share the minute's load of the machine.
  const pages = otherDir ? [['this page', ''], ['the other page', 'other/']] : [['this page', '']];
  const plays = pages.map(() => ({ shares: [], aboveFloor: [], parts: new Map() }));
  const floors = { animation: [], withSound: [] };
  for (let r = 0; r < reps; r++) {
    for (let i = 0; i < pages.length; i++) {
      const play = await context.newPage();
      await play.goto(url.replace('index.html', pages[i][1] + 'index.html') + '?replay=won_game_again.rec');
      await play.click('#cover');
      await play.waitForTimeout(2000);
      const { share, parts } = await cpuShare(pid, play, interval);
      plays[i].shares.push(share);
      for (const [what, x] of parts) plays[i].parts.set(what, (plays[i].parts.get(what) || 0) + x / reps);
      await play.close();
    }
    for (const [name, html] of [['animation', animation], ['withSound', withSound]]) {
      const floor = await context.newPage();
      await floor.setContent(html);
      await floor.click('canvas');
      await floor.waitForTimeout(2000);
      floors[name].push((await cpuShare(pid, floor, interval)).share);
      await floor.close();
    }
    for (let i = 0; i < pages.length; i++) plays[i].aboveFloor.push(plays[i].shares[r] - floors.withSound[r]);
  }

  // A slow phone: the page's CPU throttled 4 times (as the developer tools do), the same
  // stretch of the replay played throttled and not, in turn: the steps a second it keeps,
  // and the ticks that came more than a whole tick late.
  const paced = { 1: [], 4: [] };
  for (let r = 0; r < reps; r++) {
    for (const rate of [1, 4]) {
      const play = await context.newPage();
      const cdp = await context.newCDPSession(play);
      await cdp.send('Emulation.setCPUThrottlingRate', { rate });
      await play.goto(url + '?trace&replay=won_game_again.rec');
      await play.click('#cover');
      await play.waitForTimeout(2000);
      const count = () => play.evaluate(() => ({ steps: window.rovenda.trace().split('\nstep ').length - 1, late: window.rovenda.lateTicks, at: performance.now() }));
      const before = await count();
      await play.waitForTimeout(interval);
      const after = await count();
      paced[rate].push({ steps: (after.steps - before.steps) / ((after.at - before.at) / 1000), late: after.late - before.late });
      await play.close();
    }
  }

  await browser.close();
  await browserServer.close();
  server.close();

  const pct = (x) => (100 * x).toFixed(1) + ' %';
  for (const [f, r, g] of sizes) console.log(`  ${f.padEnd(14)} ${String(r).padStart(8)} bytes, ${String(g).padStart(7)} gzipped`);
  console.log(`size:          ${(raw / 1024).toFixed(0)} KB, ${(gz / 1024).toFixed(0)} KB compressed (gzip -9)`);
  console.log(`first frame, cold: ${cold[2].toFixed(0)} ms after the page starts loading (median of five fresh contexts; ${cold.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`first frame, warm: ${firsts[2].toFixed(0)} ms (median of five visits after the first; ${firsts.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`idle at a prompt: ${pct(idleCpu)} of a core (${idleFrames} frames painted in all)`);
  for (let i = 0; i < pages.length; i++) {
    const { shares, parts } = plays[i];
    const label = otherDir ? ` (${i ? otherDir : webDir})` : '';
    console.log(`in play:       ${pct(median(shares))} of a core, the median of ${reps} (${shares.map(pct).join(', ')}; a won game's flight, sound on)${label}`);
    const above = plays[i].aboveFloor;
    console.log(`  above the floor with sound: ${pct(median(above))}, the median of the rounds (${above.map(pct).join(', ')})`);
    const rows = [...parts].filter(([, x]) => x >= 0.001).sort((a, b) => b[1] - a[1]);
    for (const [what, x] of rows) console.log(`    ${pct(x).padStart(7)}  ${what}`);
  }
  console.log(`the floor:     ${pct(median(floors.animation))} of a core, the median of ${reps} (${floors.animation.map(pct).join(', ')}; a page repainting a 20 x 20 square 30 times a second)`);
  console.log(`with sound:    ${pct(median(floors.withSound))} of a core, the median of ${reps} (${floors.withSound.map(pct).join(', ')}; the same with a 113 ms tone every 450 ms)`);
  for (const rate of [1, 4]) {
    const runs = paced[rate];
    console.log(`${rate === 1 ? 'unthrottled' : 'CPU 4x slower'}: ${median(runs.map((x) => x.steps)).toFixed(1)} steps a second, the median of ${reps} (${runs.map((x) => x.steps.toFixed(1)).join(', ')}), ${runs.map((x) => x.late).join(', ')} ticks more than a tick late`);
  }
})().catch((err) => { console.error(err); process.exit(1); });
