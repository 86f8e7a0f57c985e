// How far the page's sound is behind the game, in headless Debian chromium: replays the
// won game (speed 8 by default: the lag does not depend on the pace) and, for each tone
// and frame the module hands the page, asks the audio context where its output is
// (getOutputTimestamp: the context time being heard, and when), so each tone's start is
// turned into the moment it is heard, output latency and all. Two lags are counted, both
// from things the game does:
//   - a tone from silence: from the turn that finds it queued (the turn of the frame that
//     shows its cause) to the moment its start is heard;
//   - the end of each phrase of the win's jingle: the game waits for the queue to play
//     out before it changes the colour and queues the next phrase, so from the frame of
//     that colour to the moment the end of the phrase before is heard.
//
//   node bench/web_sound_lag.js WEB_DIR [SPEED [SECONDS]]   (NODE_PATH must reach
//   playwright-core; SECONDS: stop after that long, before the game ends)
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { chromium } = require('playwright-core');

const webDir = path.resolve(process.argv[2] || 'build/web');
const speed = process.argv[3] || '8';
const limit = Number(process.argv[4] || 300) * 1000;
const root = path.resolve(__dirname, '..');
const unit = 1.5 / 582.6;

function serve() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1)) || 'index.html';
    const file = name === 'won_game_again.rec' ? path.join(root, 'tests/data/won_game_again.rec') : path.join(webDir, path.basename(name));
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404); res.end(); return; }
      // The measurement reaches the page object and the audio context through the hook.
      if (/^page(\.[0-9a-f]{12})?\.js$/.test(name)) data = data.toString().replace('  setMuted(muted);\n\n  // ---- loading',
        '  setMuted(muted);\n  hook.page = page;\n  hook.audio = () => audio;\n\n  // ---- loading');
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'text/plain' });
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function stats(xs) {
  const s = xs.filter((x) => !Number.isNaN(x)).sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  if (!s.length) return 'none';
  return `${s.length} of them: median ${at(0.5).toFixed(1)} ms, from ${s[0].toFixed(1)} to ${s[s.length - 1].toFixed(1)} ms`;
}

(async () => {
  const server = await serve();
  const browser = await chromium.launch({
    executablePath: process.env.ROVENDA_CHROMIUM || '/usr/bin/chromium',
    args: ['--autoplay-policy=no-user-gesture-required'],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html?speed=${speed}&replay=won_game_again.rec`);
  await page.waitForFunction(() => window.rovenda.state === 'running' && window.rovenda.page);
  await page.evaluate(() => {
    const hook = window.rovenda;
    const log = (hook.lag = { shows: [], tones: [] });
    const where = () => {
      const audio = hook.audio();
      if (!audio) return null;
      const ts = audio.getOutputTimestamp();
      return { context: ts.contextTime, performance: ts.performanceTime, current: audio.currentTime, latency: audio.outputLatency, base: audio.baseLatency };
    };
    // Where the output is, every 10 ms while the context runs: each tone's start is placed
    // by the first reading taken after it was heard, so a context that rested and woke is
    // placed by its new position.
    log.outs = [];
    setInterval(() => { const o = where(); if (o && o.performance > 0) log.outs.push(o); }, 10);
    const { show, tone } = hook.page;
    hook.page.show = function (...a) { log.shows.push(performance.now()); return show.apply(this, a); };
    hook.page.tone = function (start, frequency, seconds) {
      log.tones.push({ at: performance.now(), start, frequency, seconds, out: where() });
      return tone.call(this, start, frequency, seconds);
    };
  });
  await page.click('#cover');
  await page.waitForFunction(() => window.rovenda.state === 'ended', null, { timeout: limit, polling: 250 }).catch(() => {});
  const { shows, tones, outs } = await page.evaluate(() => window.rovenda.lag);
  await browser.close();
  server.close();

  // When audio time `t` is heard, by the first reading of the output past it.
  const heard = (_, t) => {
    const o = outs.find((x) => x.context >= t);
    return o ? o.performance - (o.context - t) * 1000 : NaN;
  };
  const lastShow = (at) => { let s = null; for (const x of shows) if (x <= at) s = x; return s; };
  const fromSilence = [];
  let end = -Infinity;
  for (const t of tones) {
    if (t.out && t.out.performance > 0 && t.frequency > 0 && t.start > end + 1e-6) fromSilence.push(heard(t.out, t.start) - t.at);
    end = Math.max(end, t.start + t.seconds);
  }
  const phraseEnds = [];
  for (let i = 0; i + 1 < tones.length; i++) {
    const t = tones[i];
    if (t.frequency !== 1319 || Math.abs(t.seconds - 175 * unit) > 1e-6 || !t.out) continue;
    // The phrase ends after the 1319 Hz note's silence; the next frame after it played out
    // shows the next colour.
    const phraseEnd = t.start + 200 * unit;
    const next = tones.find((x) => x.frequency === 1760 && x.start >= phraseEnd - 1e-6);
    if (!next) continue;
    phraseEnds.push(heard(next.out, phraseEnd) - lastShow(next.at));
  }
  const o = tones.find((t) => t.out && t.out.performance > 0).out;
  console.log(`output: outputLatency ${(o.latency * 1000).toFixed(1)} ms, baseLatency ${(o.base * 1000).toFixed(1)} ms, currentTime ahead of the heard position by ${((o.current - o.context) * 1000).toFixed(1)} ms`);
  console.log(`a tone from silence, queued to ear: ${stats(fromSilence)}`);
  console.log(`the end of a jingle phrase, the game's seeing it played out to ear: ${stats(phraseEnds)}`);
})().catch((err) => { console.error(err); process.exit(1); });
