// The service worker: keeps one whole version of the game in a cache named
// after it, so the game starts and plays with no network. A new version is
// fetched whole into a cache of its own while the old one goes on; only then
// does it take over (for the next start), and the old cache goes. Every file
// but the page carries its content hash in its name, so a page from one
// cache only ever asks for files of its own version. Requests to the web
// service (POST) are not touched: offline, they fail and the game says so.
'use strict';
var VERSION = '{{version}}';
var CACHE = 'ludo-' + VERSION;
var FILES = {{files}};  // the page first, then every file it loads up front

self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    // The page must be the one of this version: it names the files.
    var page = new Request(FILES[0], { cache: 'no-cache' });
    return fetch(page).then(function (r) {
      if (!r.ok) throw new Error('the page: HTTP ' + r.status);
      return r.clone().text().then(function (t) {
        if (t.indexOf('ludo-version ' + VERSION) < 0) throw new Error('the page is of another version');
        return cache.put(FILES[0], r);
      });
    }).then(function () { return cache.addAll(FILES.slice(1)); });
  }).then(function () { return self.skipWaiting(); }).catch(function (e) {
    // A half-fetched version is dropped whole; the old one stays in charge.
    return caches.delete(CACHE).then(function () { throw e; });
  }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (n) { return n.indexOf('ludo-') === 0 && n !== CACHE; })
      .map(function (n) { return caches.delete(n); }));
  }).then(function () { return self.clients.claim(); }));
});

// Names of the form stem.HASH.ext never change; the fonts fetched on demand
// are kept too.
var HASHED = /\.[0-9a-f]{8,}\.[A-Za-z0-9]+$/;

self.addEventListener('fetch', function (event) {
  var req = event.request;
  if (req.method !== 'GET') return;
  var url = new URL(req.url);
  if (url.origin !== self.location.origin) return;
  var scope = new URL(self.registration.scope);
  var isPage = req.mode === 'navigate' || url.pathname === scope.pathname || url.pathname === scope.pathname + 'index.html';
  if (isPage && url.pathname !== scope.pathname && url.pathname !== scope.pathname + 'index.html') {
    return;  // another page (the tests' own) comes from the network
  }
  event.respondWith(caches.open(CACHE).then(function (cache) {
    var key = isPage ? FILES[0] : req;
    return cache.match(key, { ignoreSearch: isPage }).then(function (hit) {
      if (hit) return hit;
      return fetch(req).then(function (r) {
        if (r.ok && HASHED.test(url.pathname)) cache.put(req, r.clone());
        return r;
      });
    });
  }));
});
