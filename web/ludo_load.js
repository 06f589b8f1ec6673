// Brings the game's files in: the program and its data with a progress bar,
// then the program itself; the fonts for scripts DejaVu lacks only when a
// name needs them; and, once the game draws, the service worker that keeps
// every file for the next start and for playing without a network.
//
// window.ludoAssets (written into the page by the build) names each file's
// content-hashed address and size: {"ludo.wasm": {"url": ..., "size": ...}}.
'use strict';
(function () {
  var assets = window.ludoAssets || {};
  var bar = document.getElementById('ludo-bar-fill');
  var pct = document.getElementById('ludo-pct');
  var M = window.Module;

  function url(name) { return assets[name] ? assets[name].url : name; }
  M.locateFile = function (path) { return url(path); };

  // Progress over the program and the data, by the bytes as unpacked.
  var got = {}, total = 0;
  ['ludo.wasm', 'ludo.data'].forEach(function (n) { total += (assets[n] && assets[n].size) || 0; });
  function progress(name, n) {
    got[name] = n;
    var sum = 0;
    Object.keys(got).forEach(function (k) { sum += got[k]; });
    var f = total > 0 ? Math.min(1, sum / total) : 0;
    window.ludoLoaded = f;
    window.ludoLoadSteps = (window.ludoLoadSteps || 0) + 1;
    if (bar) bar.style.width = (f * 100).toFixed(1) + '%';
    if (pct) pct.textContent = Math.floor(f * 100) + ' %';
  }
  function counted(name, response) {
    if (!response.ok) throw new Error(name + ': HTTP ' + response.status);
    if (!response.body || !response.body.getReader) {
      return response.arrayBuffer().then(function (b) { progress(name, b.byteLength); return b; });
    }
    var reader = response.body.getReader(), parts = [], n = 0;
    return (function next() {
      return reader.read().then(function (r) {
        if (r.done) {
          var out = new Uint8Array(n), at = 0;
          parts.forEach(function (p) { out.set(p, at); at += p.length; });
          return out.buffer;
        }
        parts.push(r.value);
        n += r.value.length;
        progress(name, n);
        return next();
      });
    })();
  }
  function failed(e) {
    console.error('ludo: ' + e);
    if (M.ludoSay) M.ludoSay('The game could not be loaded.', 'Reload');
  }

  // The program compiles while it arrives (and the browser keeps the
  // compiled code for the next start); a copy of the stream counts it.
  var program = fetch(url('ludo.wasm'), { credentials: 'same-origin' }).then(function (r) {
    if (!r.ok) throw new Error('ludo.wasm: HTTP ' + r.status);
    var streaming = WebAssembly.compileStreaming && /^application\/wasm\b/.test(r.headers.get('Content-Type') || '');
    if (!streaming) return counted('ludo.wasm', r).then(function (b) { return WebAssembly.compile(b); });
    counted('ludo.wasm', r.clone()).catch(function () { /* only the bar */ });
    return WebAssembly.compileStreaming(r);
  }).then(function (m) {
    performance.mark('ludo-compiled');
    return m;
  });
  M.instantiateWasm = function (imports, done) {
    program.then(function (m) {
      return WebAssembly.instantiate(m, imports).then(function (instance) { done(instance, m); });
    }).catch(failed);
    return {};
  };

  // The data file is in hand before the program's script starts, which then
  // takes it as it is instead of asking for it again.
  var data = null;
  M.getPreloadedPackage = function () {
    var d = data;
    data = null;
    return d;
  };
  fetch(url('ludo.data'), { credentials: 'same-origin' }).then(function (r) { return counted('ludo.data', r); })
    .then(function (b) {
      performance.mark('ludo-data');
      data = b;
      var s = document.createElement('script');
      s.src = url('ludo.js');
      s.onerror = function () { failed('ludo.js did not load'); };
      document.body.appendChild(s);
    }).catch(failed);

  // Fonts for the characters DejaVu lacks, by what they are for; each is
  // fetched once, when the game first meets one of its characters.
  var fonts = [
    { file: 'cjk.ttf', test: function (c) {
      return (c >= 0x1100 && c <= 0x11ff) || (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xa960 && c <= 0xa97f) ||
             (c >= 0xac00 && c <= 0xd7ff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) ||
             (c >= 0xff00 && c <= 0xffef) || (c >= 0x20000 && c <= 0x2fa1f);
    } },
    { file: 'emoji.ttf', test: function (c) {
      return (c >= 0x2190 && c <= 0x2bff) || (c >= 0x1f000 && c <= 0x1faff);
    } }
  ];
  var asked = {};
  window.ludoFontsAdded = [];
  M.ludoNeedGlyph = function (c) {
    fonts.forEach(function (f) {
      if (asked[f.file] || !assets[f.file] || !f.test(c)) return;
      asked[f.file] = true;
      fetch(url(f.file), { credentials: 'same-origin' }).then(function (r) {
        if (!r.ok) throw new Error(f.file + ': HTTP ' + r.status);
        return r.arrayBuffer();
      }).then(function (b) {
        var path = '/fonts/' + f.file;
        M.ludoWriteFile(path, new Uint8Array(b));
        M.ccall('ludo_add_font', null, ['string'], [path]);
        window.ludoFontsAdded.push(f.file);
      }).catch(function (e) {
        // Offline before the font was ever fetched: boxes until a later start.
        console.warn('ludo: the font ' + f.file + ' could not be fetched: ' + e);
        asked[f.file] = false;
      });
    });
  };

  // The service worker starts once the game draws, so it does not compete
  // with the first visit's downloads (its copies come from the HTTP cache).
  var drawn = M.ludoFirstFrame;
  M.onRuntimeInitialized = function () { performance.mark('ludo-runtime'); };
  M.ludoFirstFrame = function () {
    performance.mark('ludo-first-frame');
    if (drawn) drawn();
    if ('serviceWorker' in navigator && window.isSecureContext) {
      navigator.serviceWorker.register('sw.js').catch(function (e) {
        console.warn('ludo: no offline copy: ' + e);
      });
    }
  };
})();
