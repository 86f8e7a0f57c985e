// @ts-check
// The page's service worker: it keeps this build's files so that the game starts without
// a network. The build writes its name and the list of files it keeps (each named by its
// content's hash) into this file. The page itself (index.html) is asked of the network
// first, so a new build is taken at once, and comes from the cache only when the network
// cannot answer; the hashed files never change, and come from the cache first.
'use strict';

/** @type {ServiceWorkerGlobalScope} */
const worker = /** @type {any} */ (self);

const build = 'development';
const kept = [];
const cacheName = 'rovenda-' + build;
const pageFiles = ['./', 'index.html', 'manifest.webmanifest'];

worker.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(pageFiles.concat(kept))).then(() => worker.skipWaiting()));
});

// Only this build's cache stays.
worker.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('rovenda-') && n !== cacheName).map((n) => caches.delete(n))))
    .then(() => worker.clients.claim()));
});

worker.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== location.origin) return;
  const name = url.pathname.slice(new URL(worker.registration.scope).pathname.length);
  if (request.mode === 'navigate' || pageFiles.includes(name) || name === '') {
    // The options of the address (?replay=, ?speed=) are the page's: any of them is the
    // one page kept.
    event.respondWith(fetch(request).then((answer) => {
      if (answer.ok && request.mode === 'navigate') {
        const copy = answer.clone();
        caches.open(cacheName).then((cache) => cache.put('index.html', copy));
      }
      return answer;
    }).catch(() => caches.match(request.mode === 'navigate' ? 'index.html' : request, { ignoreSearch: true })
      .then((kept) => kept || Response.error())));
    return;
  }
  if (kept.includes(name))
    event.respondWith(caches.match(request).then((hit) => hit || fetch(request)));
});
