// A whole game played by taps alone, on a phone held upright and on a tablet held
// sideways: the cover's words, the controls appearing at the first touch, beside or below
// the picture and never over it, each typing its own key at the four key prompts (a
// repeated key sends the prompts back to the first), the keypad at the skill prompt only,
// a held paddle control repeating while another finger serves, four balls lost, the
// question and its answer, and the downloaded recording replaying headless to the trace
// the page made.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const { startServer, launchBrowser, openPage, nativeTrace, count } = require('./support.js');

const trace = (page) => page.evaluate(() => window.rovenda.trace());
const recording = (page) => page.evaluate(() => window.rovenda.recording());
const waitFor = (page, fn, arg, timeout = 30000) => page.waitForFunction(fn, arg, { timeout, polling: 50 });
const control = (page, name) => page.getByRole('button', { name, exact: true });
// The keys of a recording, in order, as its lines write them ("00 4d", "20", ...).
const keysOf = (text) => [...text.matchAll(/^key \d+ (.+)$/gm)].map((m) => m[1]);

const playControls = ['Right', 'Left', 'Serve', 'Sound', 'y', 'n'];
const keypadControls = ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', 'Backspace', 'Enter'];

// Which set of controls shows: 'play', 'keypad', or what else is the case.
async function shownSet(page) {
  const seen = async (names) => {
    const v = await Promise.all(names.map((n) => control(page, n).isVisible()));
    return v.every(Boolean) ? 'all' : v.some(Boolean) ? 'some' : 'none';
  };
  const [p, k] = [await seen(playControls), await seen(keypadControls)];
  if (p === 'all' && k === 'none') return 'play';
  if (k === 'all' && p === 'none') return 'keypad';
  return `play controls: ${p}, keypad: ${k}`;
}

async function waitForSet(page, set) {
  const deadline = Date.now() + 30000;
  let now;
  while ((now = await shownSet(page)) !== set && Date.now() < deadline) await page.waitForTimeout(50);
  assert.strictEqual(now, set);
}

// Every control shown is at least 48 CSS pixels each way and clear of the picture: below
// it when the stage stands upright, beside it when it lies.
async function checkPlaces(page, portrait) {
  const screen = await page.locator('#screen').boundingBox();
  const buttons = await page.locator('.touch-control:visible').evaluateAll((bs) => bs.map((b) => {
    const r = b.getBoundingClientRect();
    return { name: b.getAttribute('aria-label') || b.textContent, x: r.x, y: r.y, w: r.width, h: r.height };
  }));
  assert.ok(buttons.length >= 6, `${buttons.length} controls shown`);
  for (const b of buttons) {
    assert.ok(b.w >= 48 && b.h >= 48, `${b.name} is ${b.w} x ${b.h}`);
    if (portrait) {
      assert.ok(b.y >= screen.y + screen.height - 0.5, `${b.name} at ${b.y}, the picture ends at ${screen.y + screen.height}`);
    } else {
      assert.ok(b.x + b.w <= screen.x + 0.5 || b.x >= screen.x + screen.width - 0.5,
        `${b.name} at ${b.x}..${b.x + b.w}, the picture at ${screen.x}..${screen.x + screen.width}`);
    }
  }
  // The picture keeps its 4:3 and a fair share of the stage.
  assert.ok(Math.abs(screen.width / screen.height - 4 / 3) < 0.01, `the picture is ${screen.width} x ${screen.height}`);
  return screen;
}

// Fingers on the controls, through the browser's touch input: `down` the names held.
function fingers(page, cdp) {
  const held = new Map();  // name -> { x, y, id }
  let nextId = 1;
  const centre = async (name) => {
    const b = await control(page, name).boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  return {
    async down(name) {
      held.set(name, { ...(await centre(name)), id: nextId++ });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [...held.values()] });
    },
    async up(name) {
      const p = held.get(name);
      held.delete(name);
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [p] });
    },
    // The finger on `from` slides onto `to`, in a few moves.
    async slide(from, to) {
      const p = held.get(from);
      const end = await centre(to);
      const start = { x: p.x, y: p.y };
      for (let i = 1; i <= 5; i++) {
        p.x = start.x + (end.x - start.x) * i / 5;
        p.y = start.y + (end.y - start.y) * i / 5;
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [...held.values()] });
      }
      held.delete(from);
      held.set(to, p);
    },
  };
}

async function tapAll(page, names) {
  for (const n of names) {
    await control(page, n).tap();
    await page.waitForTimeout(60);
  }
}

async function playByTaps(t, viewport, answer) {
  const server = await startServer();
  const browser = await launchBrowser({ viewport, hasTouch: true, isMobile: true });
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, 'trace&speed=8');
  const portrait = viewport.height > viewport.width;

  // No controls before the first touch; the cover asks for a tap.
  assert.match(await page.textContent('#cover'), /^Tap to start$/);
  assert.strictEqual(await page.isVisible('#touch'), false);
  await waitFor(page, () => window.rovenda.frames > 0);
  await page.tap('#cover');
  assert.strictEqual(await page.isVisible('#cover'), false);
  await waitForSet(page, 'play');
  await checkPlaces(page, portrait);

  // The key prompts take the controls themselves. Right twice is the same key twice: the
  // prompts start again at the first, and all four are asked again.
  for (const n of ['Right', 'Right', 'Right', 'Left', 'Serve']) {
    assert.strictEqual(await shownSet(page), 'play', `at the prompt answered by ${n}`);
    await tapAll(page, [n]);
  }
  await page.waitForTimeout(150);
  assert.strictEqual(await shownSet(page), 'play', 'at the fourth key prompt');
  await tapAll(page, ['Sound']);

  // The skill prompt: the keypad, in the same room. An empty line reads as 0 and is
  // refused, "." is no number ("Redo from start"); then 8, taken back, and 7.5.
  await waitForSet(page, 'keypad');
  await checkPlaces(page, portrait);
  await tapAll(page, ['Enter']);
  await waitForSet(page, 'keypad');
  await tapAll(page, ['.', 'Enter']);
  await waitForSet(page, 'keypad');
  await tapAll(page, ['8', 'Backspace', '7', '.', '5', 'Enter']);
  await waitFor(page, () => window.rovenda.trace().includes('\nlaunch 1 '));
  assert.match(await trace(page), /^game 0\.75 /);
  await waitForSet(page, 'play');
  assert.deepStrictEqual(keysOf(await recording(page)),
    ['00 4d', '00 4d', '00 4d', '00 4b', '20', '73', '0d', '2e', '0d', '38', '08', '37', '2e', '35', '0d']);

  // A finger held on Right repeats it; a second finger serves meanwhile, and the paddle
  // goes on moving until the first lets go.
  const cdp = await browser.context.newCDPSession(page);
  const hand = fingers(page, cdp);
  const keysBefore = keysOf(await recording(page)).length;
  await hand.down('Right');
  await page.waitForTimeout(1200);
  await hand.down('Serve');
  await page.waitForTimeout(80);
  await hand.up('Serve');
  await page.waitForTimeout(600);
  await hand.up('Right');
  await page.waitForTimeout(200);
  const held = keysOf(await recording(page)).slice(keysBefore);
  const serve = held.indexOf('20');
  assert.ok(serve > 0, `a serve among ${held.join(', ')}`);
  const rightsBefore = held.slice(0, serve).filter((k) => k === '00 4d').length;
  const rightsAfter = held.slice(serve + 1).filter((k) => k === '00 4d').length;
  assert.deepStrictEqual(held.filter((k) => k !== '00 4d' && k !== '20'), [], 'only Right and the serve');
  assert.ok(rightsBefore >= 5, `${rightsBefore} Right keys from holding it 1.2 s`);
  assert.ok(rightsAfter >= 5, `${rightsAfter} Right keys in the 0.6 s held after the serve`);
  await waitFor(page, () => window.rovenda.trace().includes('\nstep 1 '));

  // A thumb held on Left and rocked onto Right takes the hold with it.
  const beforeSlide = keysOf(await recording(page)).length;
  await hand.down('Left');
  await page.waitForTimeout(500);
  await hand.slide('Left', 'Right');
  await page.waitForTimeout(500);
  await hand.up('Right');
  await page.waitForTimeout(200);
  const slid = keysOf(await recording(page)).slice(beforeSlide).join(' ');
  assert.match(slid, /^(00 4b ){3,}(00 4d ?){3,}$/, `Left, then Right: ${slid}`);

  // Four balls left alone are lost; at the question the play controls answer.
  while ((await trace(page)).split(' lost\n').length - 1 < 4) {
    await tapAll(page, ['Serve']);
    await page.waitForTimeout(150);
  }
  assert.strictEqual(await shownSet(page), 'play', 'at the question');
  if (answer === 'n') {
    // "n", and a control for the stop notice's key: the program ends.
    while ((await page.evaluate(() => window.rovenda.state)) !== 'ended') {
      await tapAll(page, ['n']);
      await page.waitForTimeout(150);
    }
    assert.strictEqual(await page.evaluate(() => window.rovenda.status), 0);
  } else {
    // "y" starts all again: the four key prompts and the skill prompt of a new game.
    await page.waitForTimeout(300);
    await tapAll(page, ['y']);
    await page.waitForTimeout(300);
    assert.strictEqual(await shownSet(page), 'play', 'at the first key prompt again');
    await tapAll(page, ['Left', 'Right', 'Sound', 'Serve']);
    await waitForSet(page, 'keypad');
    await tapAll(page, ['1', '0', 'Enter']);
    await waitFor(page, () => window.rovenda.trace().split('\nlaunch 1 ').length === 3);
    assert.match((await trace(page)).split('\ngame ')[1], /^1 /);
    await waitForSet(page, 'play');
  }

  // The downloaded recording replays headless to the page's own trace.
  const [download] = await Promise.all([page.waitForEvent('download'), page.tap('#download')]);
  const recorded = fs.readFileSync(await download.path(), 'utf8');
  const pageTrace = await trace(page);
  assert.strictEqual(count(pageTrace, 'launch'), answer === 'n' ? 4 : 5);
  assert.strictEqual(nativeTrace(recorded), pageTrace);
  assert.deepStrictEqual(problems, []);
}

test('a whole game by taps on a phone held upright (390 x 844), answered "n"', (t) =>
  playByTaps(t, { width: 390, height: 844 }, 'n'));

test('a whole game by taps on a tablet held sideways (1024 x 768), answered "y"', (t) =>
  playByTaps(t, { width: 1024, height: 768 }, 'y'));

test('without touch the controls stay hidden, the cover asks for a click or a key, and the help shows the pad', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); server.close(); });
  const { page, problems } = await openPage(browser.context, server, '');
  assert.match(await page.textContent('#cover'), /Click or press a key to start/);
  await page.click('#cover');
  await page.keyboard.press('ArrowRight');
  await page.waitForTimeout(300);
  assert.strictEqual(await page.isVisible('#touch'), false);
  assert.strictEqual(await page.isVisible('#fullscreen'), true, 'this browser has element fullscreen');
  // The help's picture of the pad's buttons is there to see.
  await page.waitForFunction(() => document.getElementById('pad-map').complete);
  assert.ok(await page.evaluate(() => document.getElementById('pad-map').naturalWidth > 0), 'the pad picture loads');
  assert.deepStrictEqual(problems, []);
});

// A phone's fullscreen: the button only where the browser can make the stage fullscreen;
// there, the phone is asked to turn to landscape, and the controls stay beside the picture.
test('a phone in fullscreen asks for landscape; without element fullscreen there is no button', async (t) => {
  const server = await startServer();
  t.after(() => server.close());
  const phone = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };
  {
    const browser = await launchBrowser(phone);
    t.after(() => browser.close());
    await browser.context.addInitScript(() => {
      Object.defineProperty(Document.prototype, 'fullscreenEnabled', { configurable: true, get: () => false });
    });
    const { page, problems } = await openPage(browser.context, server, '');
    await page.tap('#cover');
    assert.strictEqual(await page.isVisible('#fullscreen'), false, 'no Fullscreen button that would do nothing');
    assert.deepStrictEqual(problems, []);
  }
  const browser = await launchBrowser(phone);
  t.after(() => browser.close());
  await browser.context.addInitScript(() => {
    window.orientationsAsked = [];
    screen.orientation.lock = (o) => { window.orientationsAsked.push(o); return Promise.resolve(); };
  });
  const { page, problems } = await openPage(browser.context, server, '');
  await page.tap('#cover');
  await waitForSet(page, 'play');
  await page.tap('#fullscreen');
  await waitFor(page, () => document.fullscreenElement !== null);
  await waitFor(page, () => window.orientationsAsked.length > 0);
  assert.deepStrictEqual(await page.evaluate(() => window.orientationsAsked), ['landscape']);
  assert.strictEqual(await shownSet(page), 'play', 'the controls in fullscreen too');
  await page.waitForTimeout(300);
  await checkPlaces(page, true);
  assert.deepStrictEqual(problems, []);
});
