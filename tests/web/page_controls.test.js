// The page's controls as a player meets them: the bar and the picture in the first
// screen at every size, the browser's shortcuts left alone but where the game chose them,
// the pause (button, key, the window's focus lost) holding the game as the window's does,
// Tab reaching the buttons while paused, the text screen read out, "Play again" at the
// end, and the scores kept between visits.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { startServer, launchBrowser, openPage, nativeTrace, count } = require('./support.js');

const waitFor = (page, fn, arg, timeout = 30000) => page.waitForFunction(fn, arg, { timeout, polling: 50 });
const steps = (page) => page.evaluate(() => window.rovenda.trace().split('\nstep ').length - 1);

// Tells the page it is hidden or shown, as switching tabs does.
function setHidden(page, hidden) {
  return page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

// Records, for every key that reaches the window, whether the page took it.
async function watchKeys(page) {
  await page.evaluate(() => {
    window.keysSeen = [];
    window.addEventListener('keydown', (e) => window.keysSeen.push([e.key, e.ctrlKey, e.defaultPrevented]));
  });
}
async function taken(page, key) {
  await page.evaluate(() => { window.keysSeen = []; });
  await page.keyboard.press(key);
  const seen = (await page.evaluate(() => window.keysSeen)).filter(([k]) => !['Control', 'Shift', 'Alt'].includes(k));
  assert.strictEqual(seen.length, 1, `${key}: ${JSON.stringify(seen)}`);
  return seen[0][2];
}

function inside(rect, view, what) {
  assert.ok(rect.width > 0 && rect.height > 0, `${what} is shown`);
  assert.ok(rect.left >= 0 && rect.top >= 0 && rect.right <= view.width + 0.5 && rect.bottom <= view.height + 0.5,
    `${what} at ${JSON.stringify(rect)} is inside ${view.width} x ${view.height}`);
}

test('the picture and every control in the first screen, at every size', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, '');
  await waitFor(page, () => window.rovenda.frames > 0);
  const sizes = [[390, 844], [844, 390], [1280, 800], [1024, 768], [2560, 1440]];
  // On the cover, and with a message over the picture.
  for (const [width, height] of sizes.concat([[null, null]], sizes)) {
    if (width === null) {
      await page.setInputFiles('#replay', { name: 'bad.rec', mimeType: 'text/plain', buffer: Buffer.from('rovenda-recording 1\nkey x\n') });
      await waitFor(page, () => window.rovenda.state === 'failed');
      continue;
    }
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(100);
    const rects = await page.evaluate(() => {
      const r = (el) => JSON.parse(JSON.stringify(el.getBoundingClientRect()));
      return {
        controls: [...document.querySelectorAll('#bar button, #replay-label, #status, #message-actions button, #message-title')]
          .filter((el) => el.checkVisibility()).map((el) => [el.id || el.textContent, r(el)]),
        message: document.getElementById('message').checkVisibility(),
        picture: r(document.getElementById('screen')),
        bar: r(document.getElementById('bar')),
        scrolled: document.scrollingElement.scrollTop,
      };
    });
    const view = { width, height };
    assert.strictEqual(rects.controls.length, rects.message ? 10 : 8, `the controls at ${width} x ${height}`);
    for (const [what, rect] of rects.controls) inside(rect, view, `${what} at ${width} x ${height}`);
    inside(rects.picture, view, `the picture at ${width} x ${height}`);
    assert.ok(rects.picture.bottom <= rects.bar.top + 1, `the bar does not cover the picture at ${width} x ${height}`);
    // The picture takes the room there is: the whole width, or the whole height left.
    assert.ok(rects.picture.width >= width - 2 || rects.picture.height >= height - rects.bar.height - 2,
      `the picture fills its room at ${width} x ${height}: ${JSON.stringify(rects.picture)}`);
    assert.strictEqual(rects.scrolled, 0);
  }
  assert.deepStrictEqual(problems, []);
});

test('browser shortcuts are left alone, but for keys the game chose', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, 'trace&speed=8');
  await watchKeys(page);
  await waitFor(page, () => window.rovenda.frames > 0);

  // The cover: no shortcut starts the game or is taken, and Tab moves the focus.
  for (const key of ['F5', 'Control+l', 'Control+r', 'F12', 'Tab'])
    assert.strictEqual(await taken(page, key), false, `${key} on the cover`);
  assert.strictEqual(await page.isVisible('#cover'), true, 'no shortcut started the game');
  await page.click('#cover');

  // At a "Choose a key" prompt every key the game can read is taken: F5 becomes the key
  // of the paddle's right move.
  await waitFor(page, () => window.rovenda.keyChoice === 'right');
  assert.strictEqual(await taken(page, 'F5'), true, 'F5 at a key prompt');
  for (const key of ['a', 's', 'n']) await page.keyboard.press(key);
  // Once the game has read the last of them and asks for the skill.
  await waitFor(page, () => window.rovenda.lineTyped && window.rovenda.keyChoice === 'none');
  assert.strictEqual(await taken(page, 'Control+l'), false, 'Ctrl+L at the skill prompt');
  await page.keyboard.type('5');
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.rovenda.trace().includes('\nlaunch 1 '));

  // In play: the chosen F5 is the game's, the other shortcuts the browser's; keys the
  // game reads are taken.
  assert.strictEqual(await taken(page, 'F5'), true, 'F5, chosen, in play');
  for (const key of ['Control+l', 'Control+r', 'Control+f', 'Control+Minus', 'Control+Equal', 'F11', 'F12'])
    assert.strictEqual(await taken(page, key), false, `${key} in play`);
  for (const key of ['ArrowLeft', 'Backspace', 'Tab', 'Control+d', 'F1'])
    assert.strictEqual(await taken(page, key), true, `${key} in play`);
  // The focus left on the file chooser holds no key from the game.
  await page.focus('#replay');
  assert.strictEqual(await taken(page, 'ArrowRight'), true, 'a game key with the focus on the chooser');
  assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'screen');
  const recording = await page.evaluate(() => window.rovenda.recording());
  assert.match(recording, /\ntime .*\nkey \d+ 00 3f\nkey \d+ 61\n/, 'F5 chosen at the prompt');
  assert.ok(!/ 0c\n/.test(recording), 'Ctrl+L never reached the game');
  assert.deepStrictEqual(problems, []);

  // An error of the page's own stops the game behind its message; "Play again" runs.
  await page.keyboard.press('s');
  await waitFor(page, () => window.rovenda.trace().includes('\nstep 3 '));
  await page.evaluate(() => setTimeout(() => { throw new Error('planted'); }, 0));
  await waitFor(page, () => window.rovenda.state === 'failed');
  assert.match(await page.textContent('#message-detail'), /planted/);
  // The run behind it comes to its end (the program's status), and the message stays.
  await waitFor(page, () => window.rovenda.status === 0);
  assert.strictEqual(await page.evaluate(() => window.rovenda.state), 'failed', 'the message stays');
  assert.match(await page.textContent('#message-detail'), /planted/);
  await page.click('#message-actions button:text("Play again")');
  await waitFor(page, () => /Choose a key/.test(document.getElementById('screen-text').textContent));
  assert.strictEqual(await taken(page, 'd'), true, 'the new game takes keys');
});

test('the pause holds the game, Tab reaches the buttons, and the program ends with "Play again"', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, 'trace&speed=4');
  await watchKeys(page);
  await page.evaluate(() => localStorage.clear());
  await page.click('#cover');

  // The text screen is read out: the prompts as they come.
  const spoken = () => page.textContent('#screen-text');
  await waitFor(page, () => /Choose a key to move the paddle right/.test(document.getElementById('screen-text').textContent));
  assert.strictEqual(await page.getAttribute('#screen-text', 'aria-live'), 'polite');
  // The status line says what the prompts ask, not what play would be.
  await waitFor(page, () => /^Choosing the keys/.test(document.getElementById('status').textContent));
  await page.keyboard.type('dasn');
  await waitFor(page, () => /How good are you at this game/.test(document.getElementById('screen-text').textContent));
  assert.doesNotMatch(await spoken(), /Choose a key/);
  await waitFor(page, () => /^Type how good you are, 1 to 10/.test(document.getElementById('status').textContent));
  await page.keyboard.type('5');
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.rovenda.trace().includes('\nlaunch 1 '));
  // The status row too.
  await waitFor(page, () => /Ball 1/.test(document.getElementById('screen-text').textContent));
  assert.match(await page.textContent('#status'), /sound is off until you press your sound key/);
  assert.strictEqual(await page.textContent('#mute'), 'Page sound: on');
  await page.keyboard.press('s');
  await page.keyboard.press('n');  // the game's sound key
  await waitFor(page, () => document.getElementById('status').textContent === 'Playing');
  await waitFor(page, () => window.rovenda.trace().includes('\nstep 20 '));

  // Each way of pausing stops the steps, says so over the picture, and goes on.
  const ways = [
    ['the button', () => page.click('#pause'), () => page.click('#message-actions button')],
    ['the Pause key', () => page.keyboard.press('Pause'), () => page.keyboard.press('Pause')],
    ['the window losing the focus', () => page.evaluate(() => window.dispatchEvent(new Event('blur'))), () => page.click('#pause')],
    // Shown again, the page stays paused until the player goes on.
    ['the page hidden', async () => {
      await setHidden(page, true);
      await setHidden(page, false);
    }, () => page.click('#message-actions button')],
  ];
  for (const [way, pause, goOn] of ways) {
    await pause();
    assert.strictEqual(await page.evaluate(() => window.rovenda.paused), true, way);
    assert.strictEqual(await page.isVisible('#message'), true, way);
    assert.strictEqual(await page.textContent('#message-title'), 'Paused');
    assert.match(await page.textContent('#message-detail'), /Pause/);
    const at = await steps(page);
    await page.waitForTimeout(700);
    const later = await steps(page);
    assert.ok(later - at <= 1, `${later - at} steps while paused by ${way}`);
    await page.waitForTimeout(300);
    assert.strictEqual(await steps(page), later, `no step while paused by ${way}`);
    if (way === 'the button') {
      // Paused, the keys are the browser's: Tab goes through the controls, F5 is not taken.
      const focused = [];
      for (let i = 0; i < 9; i++) {
        await page.keyboard.press('Tab');
        focused.push(await page.evaluate(() => document.activeElement.id || document.activeElement.textContent));
      }
      for (const id of ['pause', 'mute', 'fullscreen', 'download', 'games-button', 'replay'])
        assert.ok(focused.includes(id), `Tab reaches ${id}: ${focused}`);
      const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
      assert.notStrictEqual(outline, 'none', 'the focus is outlined');
      assert.strictEqual(await taken(page, 'F5'), false, 'F5 while paused');
      assert.strictEqual(await taken(page, 'a'), false, 'a game key while paused');
    }
    await goOn();
    assert.strictEqual(await page.evaluate(() => window.rovenda.paused), false, way);
    assert.strictEqual(await page.isVisible('#message'), false, way);
    // Going on, the game goes on (a serve if the ball was lost meanwhile).
    while ((await steps(page)) <= later + 5) {
      await page.keyboard.press('s');
      await page.waitForTimeout(200);
    }
  }

  // Four balls lost, "n", and the stop notice's key: the program ends, and says so.
  while ((await page.evaluate(() => window.rovenda.trace())).split(' lost\n').length - 1 < 4) {
    await page.keyboard.press('s');
    await page.waitForTimeout(150);
  }
  const score = Math.round(Number((await page.evaluate(() => window.rovenda.trace())).trim().split('\n').pop().split(' ')[7]));
  assert.strictEqual(await page.textContent('#scores'), `Last ${score}, best ${score}`);
  while ((await page.evaluate(() => window.rovenda.state)) !== 'ended') {
    await page.keyboard.press('n');
    await page.waitForTimeout(150);
  }
  assert.strictEqual(await page.textContent('#message-title'), 'The program has ended.');
  // The pauses held the game where it was: its recording replays to the same trace.
  const pageTrace = await page.evaluate(() => window.rovenda.trace());
  assert.strictEqual(count(pageTrace, 'launch'), 4);
  assert.strictEqual(nativeTrace(await page.evaluate(() => window.rovenda.recording())), pageTrace);
  // Ended, the keys are the browser's.
  assert.strictEqual(await taken(page, 'F5'), false, 'F5 when ended');

  // "Play again" starts the program again.
  await page.click('#message-actions button:text("Play again")');
  await waitFor(page, () => window.rovenda.state === 'running');
  assert.strictEqual(await page.isVisible('#message'), false);
  await waitFor(page, () => /Choose a key/.test(document.getElementById('screen-text').textContent));
  assert.strictEqual(await taken(page, 'd'), true, 'the new game takes keys');

  // The scores stay for the next visit.
  await page.reload();
  await waitFor(page, () => window.rovenda.state === 'running');
  assert.strictEqual(await page.textContent('#scores'), `Last ${score}, best ${score}`);
  assert.deepStrictEqual(problems, []);
});
