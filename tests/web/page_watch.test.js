// Watching a replay in the page: a pause holds the read count and a step makes exactly one
// keyboard read; jumps back and forward (ten seconds, a ball, the position bar) land on the
// picture a straight replay cut at that read shows; the trace of a replay watched with
// jumps is the native one; a jump is silent, and from its target the sound is the straight
// replay's; the speed sets the pace; the controls fit both screens, are reached by the
// keyboard, and show only during a replay.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startServer, launchBrowser, openPage, nativeTrace, sourceDir } = require('./support.js');

const demo = path.join(sourceDir, 'docs/demo.rec');
const wonGame = path.join(sourceDir, 'tests/data/won_game_again.rec');
const state = (page) => page.evaluate(() => {
  window.rovenda.watch.refresh();
  return { ...window.rovenda.watch };
});
// Paused and holding at a read, no jump under way.
const settled = (page) => page.waitForFunction(() => {
  const s = window.rovenda.watch;
  s.refresh();
  return s.holding && !s.seeking && window.rovenda.state === 'running';
}, null, { timeout: 60000, polling: 20 });
const ended = (page) => page.waitForFunction(() => window.rovenda.state === 'ended', null, { timeout: 60000, polling: 50 });

// Every pixel of the picture's canvases, and the screen's text.
function picture(page) {
  return page.evaluate(() => {
    let h = 2166136261;
    for (const c of document.querySelectorAll('#screen canvas')) {
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let i = 0; i < d.length; i++) h = Math.imul(h ^ d[i], 16777619);
    }
    return (h >>> 0).toString(16);
  });
}

// The recording `file` cut before read `read`: its keys from there on left out.
function cutAt(file, read, dir) {
  const lines = fs.readFileSync(file, 'utf8').split('\n').filter((l) => {
    const m = /^(key|end) (\d+)/.exec(l);
    return !m || (m[1] === 'key' && Number(m[2]) < read);
  });
  const out = path.join(dir, 'cut-' + read + '.rec');
  fs.writeFileSync(out, lines.filter((l) => l).join('\n') + '\nend ' + read + '\n');
  return out;
}

test('pause, step and jumps land where a straight replay does; the trace is the native one', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rovenda-watch-'));
  t.after(async () => { await browser.close(); server.close(); fs.rmSync(dir, { recursive: true, force: true }); });
  const { page, problems } = await openPage(browser.context, server, 'trace&speed=8');
  assert.ok(await page.isHidden('#watch'), 'no replay controls in a game played');
  await page.click('#cover');
  await page.setInputFiles('#replay', demo);
  await page.waitForFunction(() => window.rovenda.watch.reads >= 60, null, { polling: 20 });
  assert.ok(await page.isVisible('#watch'));
  assert.ok(await page.isHidden('#pause'), 'the replay has its own pause');
  await page.keyboard.press('k');
  await settled(page);

  // Paused, the read count holds; each step is one read, and holds again.
  const at = (await state(page)).reads;
  await page.waitForTimeout(600);
  assert.strictEqual((await state(page)).reads, at, 'no read while paused');
  for (let n = 1; n <= 3; n++) {
    await page.keyboard.press('.');
    await settled(page);
    assert.strictEqual((await state(page)).reads, at + n, `step ${n}`);
  }
  await page.waitForTimeout(400);
  assert.strictEqual((await state(page)).reads, at + 3, 'three steps, three reads');
  assert.match(await page.textContent('#watch-state'), new RegExp('Replay .*read ' + (at + 3) + ' / 900 .*paused'));
  assert.strictEqual(await page.title(), 'Rovenda - replay ' + Math.floor((at + 3) * 100 / 900) + '% - paused');

  // Each jump, forward in the run and back through a new run from the start, lands paused.
  const landed = [];
  const jumps = [
    ['ArrowRight', (before, after) => after.ticks >= before.ticks + 300 && after.ticks <= before.ticks + 302],
    ['PageDown', (before, after) => after.reads > before.reads],
    ['ArrowLeft', (before, after) => after.ticks === before.ticks - 300],
    ['PageUp', (before, after) => after.reads < before.reads],
    ['PageUp', (before, after) => after.reads < before.reads],
    ['ArrowRight', (before, after) => after.ticks >= before.ticks + 300],
    ['PageDown', (before, after) => after.reads > before.reads],
  ];
  for (const [key, moved] of jumps) {
    const before = await state(page);
    await page.keyboard.press(key);
    await page.waitForFunction((n) => window.rovenda.watch.jumps === n, before.jumps + 1);
    await settled(page);
    await page.waitForTimeout(100);
    const after = await state(page);
    assert.ok(moved(before, after), `${key}: from ${JSON.stringify(before)} to ${JSON.stringify(after)}`);
    landed.push({ key, reads: after.reads, picture: await picture(page) });
  }

  // Going on from there, the replay ends with the trace of the native replay.
  await page.keyboard.press('k');
  await page.waitForFunction(() => /^Rovenda - replay \d+% ×8$/.test(document.title), null, { polling: 20 });
  await ended(page);
  assert.strictEqual(await page.title(), 'Rovenda');
  assert.strictEqual(await page.evaluate(() => window.rovenda.trace()), nativeTrace(null, demo));

  // The straight replays, cut at the reads the jumps landed on, show the same pictures. (The
  // trace of the replay watched holds one straight run, to the furthest read it reached:
  // where a jump landed is told by the straight replay's trace.)
  const { page: straight } = await openPage(browser.context, server, 'trace&speed=8');
  await straight.click('#cover');
  for (const l of landed) {
    await straight.setInputFiles('#replay', cutAt(demo, l.reads, dir));
    await ended(straight);
    assert.strictEqual(await picture(straight), l.picture, `${l.key} to read ${l.reads}`);
    const trace = await straight.evaluate(() => window.rovenda.trace().trim().split('\n'));
    // A jump by a ball lands on its serve: the launch is the last the game did.
    if (l.key.startsWith('Page')) assert.match(trace[trace.length - 1], /^launch \d/, `${l.key} to read ${l.reads}`);
    l.launches = trace.filter((line) => line.startsWith('launch ')).length;
  }
  // Down a ball is the next ball's serve; up, the serve of the ball under way, and up again
  // from that serve, the serve of the ball before.
  const launches = landed.map((l) => l.launches);
  assert.strictEqual(launches[1], launches[0] + 1);
  assert.strictEqual(launches[3], launches[2]);
  assert.strictEqual(launches[4], launches[3] - 1);
  assert.strictEqual(launches[6], launches[5] + 1);
  assert.deepStrictEqual(problems, []);
});

// The tone requests of a native headless replay of `file`: { read, frequency }.
function toneRequests(file, dir) {
  const log = path.join(dir, 'sound.log');
  execFileSync(process.env.ROVENDA_BINARY, ['--headless', '--replay', file, '--sound-log', log]);
  return fs.readFileSync(log, 'utf8').split('\n').filter((l) => l.startsWith('tone ')).map((l) => {
    const [, read, frequency] = l.split(' ').map(Number);
    return { read, frequency };
  });
}
// Runs of one frequency, in order, whatever the time between them: the page hands a tone
// over in pieces, and two tones alike in a row sound as one or two by the moment.
function runs(items) {
  const out = [];
  for (const x of items) {
    const last = out[out.length - 1];
    if (last && last.frequency === x.frequency) last.seconds += x.seconds || 0;
    else out.push({ frequency: x.frequency, seconds: x.seconds || 0 });
  }
  return out;
}

// A jump is silent: nothing of the part it skips is heard (the run makes its tones
// unheard), and from its target on the page sounds what the straight replay sounds from
// that read on: the same tones, each as long, to the end (the win's jingle too).
test('a jump plays no tone of what it skips, and from its target the straight replay\'s sound', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rovenda-watch-'));
  t.after(async () => { await browser.close(); server.close(); fs.rmSync(dir, { recursive: true, force: true }); });
  // The sound plays at its own pace whatever the speed: the straight replay and the one
  // watched with jumps run side by side.
  const { page: straightPage, problems } = await openPage(browser.context, server, 'speed=8');
  const { page, problems: watchedProblems } = await openPage(browser.context, server, 'speed=8');
  const schedule = (p) => p.evaluate(() => window.rovenda.schedule.map((x) => ({ ...x })));

  // The straight replay: each of its runs of tones up to the jingle is one of the game's
  // requests, as the native replay's sound log has them.
  const straightDone = (async () => {
    await straightPage.click('#cover');
    await straightPage.setInputFiles('#replay', wonGame);
    await ended(straightPage);
    return runs(await schedule(straightPage));
  })();

  // The targets: between two requests of different tones, one forward and one back,
  // late in the game (the rest of it, the jingle too, is listened to).
  const requests = toneRequests(wonGame, dir);
  const between = (after) => {
    const i = requests.findIndex((r, j) => j > 0 && r.read > after && r.frequency !== requests[j - 1].frequency &&
      r.read - requests[j - 1].read >= 4);
    return { read: requests[i - 1].read + 2, run: runs(requests.slice(0, i)).length };
  };
  const far = between(3400);
  const near = between(3200);

  // Paused after some tones, to the far target, then back to the near one, both by the
  // position bar.
  await page.click('#cover');
  await page.setInputFiles('#replay', wonGame);
  await page.waitForFunction(() => window.rovenda.watch.reads >= 600, null, { polling: 20 });
  await page.keyboard.press('k');
  await settled(page);
  const heardBefore = (await schedule(page)).length;
  assert.ok(heardBefore >= 5, `${heardBefore} tones before the jumps`);
  for (const target of [far, near]) {
    const before = await schedule(page);
    await page.$eval('#watch-position', (e, read) => {
      e.value = String(read);
      e.dispatchEvent(new Event('change'));
    }, target.read);
    await page.waitForFunction((read) => window.rovenda.watch.reads === read && !window.rovenda.watch.seeking,
      target.read, { timeout: 60000, polling: 20 });
    await settled(page);
    await page.waitForTimeout(300);
    const after = await schedule(page);
    // Nothing new: what was scheduled ahead may only have been cut.
    assert.ok(after.length <= before.length, `${after.length - before.length} tones scheduled in the jump to ${target.read}`);
    after.forEach((x, i) => assert.ok(x.start === before[i].start && x.frequency === before[i].frequency,
      `tone ${i} is new or changed after the jump to ${target.read}`));
  }
  const landed = (await schedule(page)).length;
  await page.keyboard.press('k');
  await ended(page);
  const heard = runs((await schedule(page)).slice(landed));

  const straight = await straightDone;
  const requested = runs(requests);
  assert.ok(requested.length > 150);
  assert.deepStrictEqual(straight.slice(0, requested.length).map((x) => x.frequency), requested.map((x) => x.frequency));
  assert.ok(straight.length - near.run > 20, `${straight.length - near.run} runs of tones after read ${near.read}`);
  assert.deepStrictEqual(heard.map((x) => x.frequency), straight.slice(near.run).map((x) => x.frequency));
  heard.forEach((x, i) => assert.ok(Math.abs(x.seconds - straight[near.run + i].seconds) < 1e-6,
    `run ${i} (${x.frequency} Hz) sounds ${x.seconds} s, straight ${straight[near.run + i].seconds} s`));
  assert.deepStrictEqual(problems.concat(watchedProblems), []);
});

test('the position bar jumps to its read; the speed sets the pace', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rovenda-watch-'));
  t.after(async () => { await browser.close(); server.close(); fs.rmSync(dir, { recursive: true, force: true }); });
  const { page, problems } = await openPage(browser.context, server, 'speed=0.25');
  await page.click('#cover');
  await page.setInputFiles('#replay', wonGame);
  await page.waitForFunction(() => window.rovenda.watch.ticks >= 5, null, { polling: 20 });

  // Ticks a second by the page's own clock, over `ms`.
  const rate = (ms) => page.evaluate(async (ms) => {
    const s = window.rovenda.watch;
    const m0 = performance.now();
    const t0 = s.ticks;
    await new Promise((r) => setTimeout(r, ms));
    return (window.rovenda.watch.ticks - t0) / ((performance.now() - m0) / 1000);
  }, ms);
  const slow = await rate(2000);
  for (let i = 0; i < 3; i++) await page.click('#watch-faster');
  assert.match(await page.textContent('#watch-state'), /×2$/);
  const fast = await rate(1500);
  // A quarter of 30 ticks a second, then twice 30: far apart whatever the machine's load.
  assert.ok(slow > 3 && slow < 12, `${slow} ticks a second at a quarter`);
  assert.ok(fast > 3 * slow, `${fast} ticks a second at 2, ${slow} at a quarter`);

  // The bar, set by the keyboard to read 2500 and let go, jumps there.
  await page.click('#watch-pause');
  await settled(page);
  await page.$eval('#watch-position', (e) => {
    e.value = '2500';
    e.dispatchEvent(new Event('change'));
  });
  await page.waitForFunction(() => window.rovenda.watch.reads === 2500 && !window.rovenda.watch.seeking, null, { polling: 20 });
  const there = await picture(page);
  const { page: straight } = await openPage(browser.context, server, 'speed=8');
  await straight.click('#cover');
  await straight.setInputFiles('#replay', cutAt(wonGame, 2500, dir));
  await ended(straight);
  assert.strictEqual(await picture(straight), there);
  assert.deepStrictEqual(problems, []);
});

test('the controls fit the phone and the desktop screen, and the keyboard reaches them', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  for (const viewport of [{ width: 390, height: 844 }, { width: 1280, height: 800 }]) {
    const { page } = await openPage(browser.context, server, 'speed=0.25');
    await page.setViewportSize(viewport);
    await page.click('#cover');
    await page.setInputFiles('#replay', demo);
    await page.waitForFunction(() => window.rovenda.watch.ticks > 0, null, { polling: 20 });
    const ids = await page.$$eval('#watch button, #watch input, #watch-state', (es) => es.map((e) => e.id));
    assert.strictEqual(ids.length, 10);
    for (const id of ids) {
      const b = await page.locator('#' + id).boundingBox();
      assert.ok(b && b.x >= 0 && b.y >= 0 && b.x + b.width <= viewport.width && b.y + b.height <= viewport.height,
        `${id} at ${JSON.stringify(b)} in ${viewport.width} x ${viewport.height}`);
    }
    const stage = await page.locator('#stage').boundingBox();
    const bar = await page.locator('#watch').boundingBox();
    assert.ok(bar.y >= stage.y + stage.height, 'the controls are below the picture');
    let focused = '';
    for (let i = 0; i < 20 && focused !== 'watch-pause'; i++) {
      await page.keyboard.press('Tab');
      focused = await page.evaluate(() => document.activeElement.id);
    }
    assert.strictEqual(focused, 'watch-pause');
    assert.strictEqual(await page.$eval('#watch-pause', (e) => getComputedStyle(e).outlineStyle), 'solid');
    // Space on the focused button presses it (once: the page does not take it again).
    await page.keyboard.press(' ');
    await page.waitForFunction(() => window.rovenda.watch.paused);
    await page.screenshot({ path: path.join(os.tmpdir(), `rovenda-watch-${viewport.width}.png`) });
    await page.close();
  }
});

test('Pause ends a jump that has far to go, and no other jump starts while one is under way', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, 'speed=8');
  // The demo's game, then reads to the farthest end a recording may have: a jump there
  // would run for years.
  const far = fs.readFileSync(demo, 'utf8').replace(/\nend \d+\n?$/, '\nend 4294967295\n');
  await page.setInputFiles('#replay', { name: 'far.rec', mimeType: 'text/plain', buffer: Buffer.from(far) });
  await page.waitForFunction(() => window.rovenda.watch.reads > 5, null, { polling: 20 });
  await page.$eval('#watch-position', (bar) => {
    bar.value = bar.max;
    bar.dispatchEvent(new Event('change'));
  });
  await page.waitForFunction(() => window.rovenda.watch.seeking);
  const jumps = (await state(page)).jumps;
  await page.click('#watch-back-ten');
  await page.click('#watch-forward-ball');
  assert.strictEqual((await state(page)).jumps, jumps, 'no jump over the one under way');
  await page.click('#watch-pause');
  await settled(page);
  const stopped = await state(page);
  assert.ok(stopped.paused && stopped.reads > 900 && stopped.reads < stopped.end, JSON.stringify(stopped));
  // Held where it stopped; and a jump goes again from there.
  await page.waitForTimeout(200);
  assert.strictEqual((await state(page)).reads, stopped.reads, 'held, paused, where the jump stopped');
  await page.click('#watch-back-ten');
  await settled(page);
  const back = await state(page);
  assert.strictEqual(back.jumps, jumps + 1);
  assert.ok(Math.abs(back.ticks - Math.max(0, stopped.ticks - 300)) <= 1, `${back.ticks} ticks after ${stopped.ticks}`);
  assert.deepStrictEqual(problems, []);
});
