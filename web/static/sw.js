// SPDX-License-Identifier: MIT
// Keeps the page usable without a network after the first visit: every file of the page
// is cached on install and served from the cache; each answer from the server refreshes
// the cache, so that a new version arrives with the next visit.
const Cache = 'bandlauf';
const Files = [
  './', 'index.html', 'style.css', 'app.js', 'page.js', 'writing.js', 'playing.js', 'reading.js', 'capture.js',
  'core.js', 'view.js', 'worker.js', 'audio_format.js', 'capture-worklet.js',
  'bandlauf-core.js', 'bandlauf-core.wasm', 'manifest.webmanifest', 'icon.svg', 'icon-192.png', 'icon-256.png',
  'hilfe/index.html', 'hilfe/kopf.html', 'hilfe/ausgabe.html', 'hilfe/dateien.html', 'hilfe/lesen.html', 'hilfe/seite.html', 'hilfe/hilfe.css',
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(Cache).then((c) => c.addAll(Files)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(
    caches.open(Cache).then(async (c) => {
      const hit = await c.match(event.request, { ignoreSearch: true });
      const fresh = fetch(event.request)
        .then((answer) => {
          if (answer.ok && new URL(event.request.url).origin === self.location.origin)
            c.put(event.request, answer.clone());
          return answer;
        })
        .catch(() => undefined);
      if (hit) {
        event.waitUntil(fresh);
        return hit;
      }
      return (await fresh) || Response.error();
    }));
});
