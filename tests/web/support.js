// What the page's tests share: a static server for the web folder (and the source tree,
// for recordings to replay), Debian's chromium driven by Playwright, and headless
// replays by the native program to compare with.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');

const webDir = process.env.ROVENDA_WEB_DIR;
const sourceDir = process.env.ROVENDA_SOURCE_DIR;
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.rec': 'text/plain' };

// Serves the web folder at / and the source tree at /src/.
async function startServer() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const inSource = url.pathname.startsWith('/src/');
    const root = inSource ? sourceDir : webDir;
    const rel = decodeURIComponent(inSource ? url.pathname.slice(5) : url.pathname.slice(1)) || 'index.html';
    const file = path.resolve(root, rel);
    if (!file.startsWith(path.resolve(root) + path.sep) || !fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: 'http://127.0.0.1:' + server.address().port, close: () => server.close() };
}

// Debian's chromium, headless, with a fresh profile of its own.
async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'rovenda-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.ROVENDA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    acceptDownloads: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page with the address's options; collects every console error and page
// error in `problems`.
async function openPage(context, server, query) {
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await page.goto(server.url + '/index.html' + (query ? '?' + query : ''));
  await page.waitForFunction(() => window.rovenda && window.rovenda.state !== 'loading');
  return { page, problems };
}

// The trace of a native headless replay of the recording text.
function nativeTrace(recording) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rovenda-web-test-'));
  try {
    fs.writeFileSync(path.join(dir, 'in.rec'), recording);
    execFileSync(process.env.ROVENDA_BINARY, ['--headless', '--replay', path.join(dir, 'in.rec'),
      '--trace', path.join(dir, 'trace')]);
    return fs.readFileSync(path.join(dir, 'trace'), 'utf8');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const count = (trace, word) => trace.split('\n').filter((l) => l.startsWith(word + ' ')).length;

module.exports = { startServer, launchBrowser, openPage, nativeTrace, count, sourceDir };
