// The page as an installed app: its manifest and icons, the service worker that keeps the
// build so that a second visit plays with the server stopped, a new build taken at the
// next visit, and the first screen without JavaScript.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, launchBrowser } = require('./support.js');

const waitFor = (page, fn, arg, timeout = 30000) => page.waitForFunction(fn, arg, { timeout, polling: 50 });

// A copy of the built site served, which a test may change and stop; `site.server` is the
// server now serving it (started again on `site.port`).
async function servedSite(t) {
  const web = fs.mkdtempSync(path.join(os.tmpdir(), 'rovenda-site-'));
  fs.cpSync(process.env.ROVENDA_WEB_DIR, web, { recursive: true });
  const site = { web, server: await startServer({}, { web }), browser: await launchBrowser() };
  site.port = site.server.port;
  site.url = site.server.url + '/index.html?trace&speed=8';
  t.after(async () => {
    await site.browser.close();
    await site.server.close();
    fs.rmSync(web, { recursive: true, force: true });
  });
  return site;
}

test('installable, and a second visit plays with the server stopped', async (t) => {
  const site = await servedSite(t);
  const { web, port, browser, url } = site;

  const first = await browser.context.newPage();
  await first.goto(url);
  await waitFor(first, () => window.rovenda.state === 'running' && window.rovenda.frames > 0);

  // What an installable app needs, each file there.
  const head = await first.evaluate(() => ({
    manifest: document.querySelector('link[rel=manifest]').href,
    icons: [...document.querySelectorAll('link[rel~=icon], link[rel=apple-touch-icon]')].map((l) => l.href),
    theme: document.querySelector('meta[name=theme-color]').content,
    description: document.querySelector('meta[name=description]').content,
  }));
  const manifest = await (await fetch(head.manifest)).json();
  assert.strictEqual(manifest.display, 'standalone');
  assert.ok(manifest.description && manifest.theme_color && manifest.name === 'Rovenda');
  assert.ok(manifest.icons.some((i) => i.sizes === '256x256'), 'an icon large enough to install');
  assert.match(head.theme, /^#[0-9a-f]{6}$/);
  assert.ok(head.description.length > 20);
  assert.ok(head.icons.some((h) => /apple-touch-icon|256/.test(h)));
  for (const icon of head.icons.concat(manifest.icons.map((i) => new URL(i.src, head.manifest).href))) {
    const answer = await fetch(icon);
    assert.strictEqual(answer.status, 200, icon);
    assert.match(answer.headers.get('content-type'), /^image\//, icon);
  }

  // The worker keeps the build, and takes the page.
  await waitFor(first, () => navigator.serviceWorker.controller !== null);
  await first.close();
  await site.server.close();

  const offline = await browser.context.newPage();
  const problems = [];
  offline.on('pageerror', (e) => problems.push(e.message));
  await offline.goto(url);
  await waitFor(offline, () => window.rovenda.state === 'running' && window.rovenda.frames > 0);
  await offline.click('#cover');
  await offline.keyboard.type('dasn5');
  await offline.keyboard.press('Enter');
  await waitFor(offline, () => window.rovenda.trace().startsWith('game 0.5 '));
  assert.deepStrictEqual(problems, []);
  await offline.close();

  // A new build (another page script, under its own hashed name): the next visit has it.
  const index = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
  const [, script] = index.match(/src="(page\.[0-9a-f]{12}\.js)"/);
  fs.writeFileSync(path.join(web, 'page.0123456789ab.js'),
    fs.readFileSync(path.join(web, script), 'utf8') + '\nwindow.rovendaNewBuild = true;\n');
  fs.writeFileSync(path.join(web, 'index.html'), index.replace(script, 'page.0123456789ab.js'));
  site.server = await startServer({}, { web, port });
  const again = await browser.context.newPage();
  await again.goto(url);
  await waitFor(again, () => window.rovenda.state === 'running');
  assert.strictEqual(await again.evaluate(() => window.rovendaNewBuild), true, 'the new build at the first visit after it');
});

test('without JavaScript the first screen says what is missing', async (t) => {
  const server = await startServer();
  const browser = await launchBrowser({ javaScriptEnabled: false });
  t.after(async () => { await browser.close(); await server.close(); });
  const page = await browser.context.newPage();
  await page.goto(server.url + '/index.html');
  const text = page.locator('#stage .fatal');
  assert.match(await text.textContent(), /needs JavaScript/);
  const box = await text.boundingBox();
  assert.ok(box && box.y >= 0 && box.y + box.height <= 800, `in the first screen: ${JSON.stringify(box)}`);
});

// The worker's answers online too: the second visit is the worker's from its start (the
// page asked of the network through it, the build's files from its cache), and after it
// the page plays with the server stopped.
test('two visits online, then one offline', async (t) => {
  const site = await servedSite(t);
  const { web, port, browser, url } = site;
  const play = async (page) => {
    await waitFor(page, () => window.rovenda.state === 'running' && window.rovenda.frames > 0);
    await page.click('#cover');
    await page.keyboard.type('dasn5');
    await page.keyboard.press('Enter');
    await waitFor(page, () => window.rovenda.trace().startsWith('game 0.5 '));
  };

  const first = await browser.context.newPage();
  await first.goto(url);
  await waitFor(first, () => window.rovenda.state === 'running');
  await waitFor(first, () => navigator.serviceWorker.controller !== null);
  await first.close();

  const second = await browser.context.newPage();
  const problems = [];
  second.on('pageerror', (e) => problems.push(e.message));
  // Each script and the module: answered by the worker, from its cache.
  const files = [];
  second.on('response', (r) => {
    if (/\.(js|wasm)$/.test(new URL(r.url()).pathname)) files.push([new URL(r.url()).pathname, r.fromServiceWorker()]);
  });
  await second.goto(url);
  await play(second);
  assert.strictEqual(await second.evaluate(() => navigator.serviceWorker.controller !== null), true,
    'the second visit is the worker\'s from its start');
  assert.ok(files.length >= 10, JSON.stringify(files));
  assert.deepStrictEqual(files.filter(([, worker]) => !worker), []);
  await second.close();
  await site.server.close();

  const offline = await browser.context.newPage();
  offline.on('pageerror', (e) => problems.push(e.message));
  await offline.goto(url);
  await play(offline);
  assert.deepStrictEqual(problems, []);
  site.server = await startServer({}, { web, port });
});
