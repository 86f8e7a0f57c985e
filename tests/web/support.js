// What the page's tests share: a static server for the web folder (and the source tree,
// for recordings to replay), Debian's chromium driven by Playwright, and headless
// replays by the native program to compare with.
'use strict';

const assert = require('node:assert');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');

const webDir = process.env.ROVENDA_WEB_DIR;
const sourceDir = process.env.ROVENDA_SOURCE_DIR;
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.rec': 'text/plain', '.webmanifest': 'application/manifest+json',
  '.png': 'image/png', '.svg': 'image/svg+xml' };

// Serves the web folder (or `web`) at / and the source tree at /src/; `routes` answers the
// paths it names itself (path -> (req, res)); `port` 0 is any free one.
async function startServer(routes = {}, { web = webDir, port = 0 } = {}) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (routes[url.pathname]) {
      routes[url.pathname](req, res);
      return;
    }
    const inSource = url.pathname.startsWith('/src/');
    const root = inSource ? sourceDir : web;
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
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return {
    url: 'http://127.0.0.1:' + server.address().port,
    port: server.address().port,
    close: () => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Debian's chromium, headless, with a fresh profile of its own; `options` add to the
// context's.
async function launchBrowser(options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'rovenda-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.ROVENDA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    acceptDownloads: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    ...options,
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

// The trace of a native headless replay of the recording text, or of the file `file`.
function nativeTrace(recording, file) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rovenda-web-test-'));
  try {
    if (!file) {
      file = path.join(dir, 'in.rec');
      fs.writeFileSync(file, recording);
    }
    execFileSync(process.env.ROVENDA_BINARY, ['--headless', '--replay', file,
      '--trace', path.join(dir, 'trace')]);
    return fs.readFileSync(path.join(dir, 'trace'), 'utf8');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The pixels of a PNG as the browser's screenshots write it (8 bits a channel, RGB or
// RGBA, not interlaced): { width, height, rgb(x, y) as '#rrggbb' }.
function decodePng(png) {
  assert.strictEqual(png.readUInt32BE(12), 0x49484452, 'IHDR first');
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const [depth, type, , , interlace] = png.subarray(24, 29);
  assert.ok(depth === 8 && (type === 2 || type === 6) && interlace === 0, `PNG of type ${type}/${depth}`);
  const bpp = type === 6 ? 4 : 3;
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const data = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * bpp;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = data[y * (stride + 1)];
    const line = data.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const left = i >= bpp ? out[y * stride + i - bpp] : 0;
      const up = y > 0 ? out[(y - 1) * stride + i] : 0;
      const upLeft = y > 0 && i >= bpp ? out[(y - 1) * stride + i - bpp] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      out[y * stride + i] = (line[i] + predicted) & 0xFF;
    }
  }
  const rgb = (x, y) => '#' + [0, 1, 2].map((c) => out[(y * width + x) * bpp + c].toString(16).padStart(2, '0')).join('');
  return { width, height, rgb };
}

const count = (trace, word) => trace.split('\n').filter((l) => l.startsWith(word + ' ')).length;

module.exports = { startServer, launchBrowser, openPage, nativeTrace, count, decodePng, sourceDir };
