// The page around the game: passes the query and the web service's address
// to it, brings the phone's keyboard up for its text fields, turns Escape and
// the browser's back gesture into the back key, starts the sound on the first
// tap, and shares through the Web Share sheet or the clipboard.
'use strict';
(function () {
  var canvas = document.getElementById('canvas');
  var field = document.getElementById('ludo-text');
  var note = document.getElementById('ludo-note');
  var KEY = { back: 0, backspace: 1, enter: 2, del: 3, left: 4, right: 5, home: 6, end: 7 };

  // ?scene=computer -> --scene computer; ?room=CODE (a shared room's link)
  // -> --room CODE, joined once the player is named and registered. Fixed
  // dice and seeds only in the page the tests serve (it sets
  // ludoTestSwitches): anyone could win with them. The web service is always
  // this page's origin: a link must not send the player's identifier
  // elsewhere.
  var args = [];
  var allowed = { scene: 1, offline: 1, room: 1 };
  if (window.ludoTestSwitches) allowed.dice = allowed.seed = 1;
  new URLSearchParams(location.search).forEach(function (v, k) {
    if (allowed.hasOwnProperty(k)) args.push('--' + k, v);
  });
  args.push('--server', location.origin);
  // The room is joined once: a reload (or the installed app's next start)
  // opens the menu, where a match under way is offered again.
  var query = new URLSearchParams(location.search);
  if (query.has('room')) {
    query.delete('room');
    var rest = query.toString();
    history.replaceState(null, '', location.pathname + (rest ? '?' + rest : '') + location.hash);
  }

  function ready() { return typeof Module._ludo_key === 'function' && Module.calledRun; }
  function key(k) { if (ready()) Module._ludo_key(k); }
  function text(t) { if (t && ready()) Module.ccall('ludo_text', null, ['string'], [t]); }

  function say(message, again) {
    note.textContent = message;
    if (again) {
      var b = document.createElement('button');
      b.textContent = again;
      b.onclick = function () { location.reload(); };
      note.appendChild(document.createElement('br'));
      note.appendChild(b);
    }
    note.style.display = 'block';
  }

  window.Module = {
    canvas: canvas,
    arguments: args,
    print: function (t) { console.log(t); },
    printErr: function (t) { console.warn(t); },
    ludoFirstFrame: function () {
      window.ludoFirstFrameMs = performance.now();
      note.style.display = 'none';
    },
    ludoQuit: function () {
      field.blur();
      say('Thanks for playing.', 'Play again');
    },
    ludoKeyboard: function (on, x, y, w, h) {
      if (!on) {
        field.style.display = 'none';
        field.blur();
        return;
      }
      var r = canvas.getBoundingClientRect();
      field.style.left = (r.left + x * r.width) + 'px';
      field.style.top = (r.top + y * r.height) + 'px';
      field.style.width = Math.max(1, w * r.width) + 'px';
      field.style.height = Math.max(1, h * r.height) + 'px';
      field.style.display = 'block';
      field.value = '';
      field.focus({ preventScroll: true });
    },
    ludoShare: function (message) {
      function copy() {
        if (navigator.clipboard && navigator.clipboard.writeText) {
          navigator.clipboard.writeText(message).catch(copyByHand);
        } else {
          copyByHand();
        }
      }
      function copyByHand() {
        var t = document.createElement('textarea');
        t.value = message;
        document.body.appendChild(t);
        t.select();
        try { document.execCommand('copy'); } catch (e) { /* nothing more to try */ }
        t.remove();
      }
      if (navigator.share) {
        navigator.share({ text: message }).catch(function (e) {
          // The player closing the sheet is an answer, not a failure.
          if (!e || e.name !== 'AbortError') copy();
        });
      } else {
        copy();
      }
    },
    ludoSay: say,
    onAbort: function () { say('The game stopped.', 'Reload'); }
  };

  // The page itself neither scrolls nor zooms; the game's own pinch still
  // reaches the canvas.
  document.addEventListener('touchmove', function (e) {
    if (e.target !== field) e.preventDefault();
  }, { passive: false });
  document.addEventListener('gesturestart', function (e) { e.preventDefault(); });

  // Typing into the field goes to the game, one edit at a time; the element
  // itself stays empty.
  field.addEventListener('beforeinput', function (e) {
    var t = e.inputType || '';
    if (t === 'insertCompositionText') return;  // finished in compositionend
    e.preventDefault();
    if (t === 'insertText' || t === 'insertReplacementText') text(e.data || (e.dataTransfer && e.dataTransfer.getData('text/plain')));
    else if (t === 'insertLineBreak' || t === 'insertParagraph') key(KEY.enter);
    else if (t === 'deleteContentBackward' || t === 'deleteWordBackward') key(KEY.backspace);
    else if (t === 'deleteContentForward' || t === 'deleteWordForward') key(KEY.del);
  });
  field.addEventListener('compositionend', function (e) {
    text(e.data);
    field.value = '';
  });
  field.addEventListener('paste', function (e) {
    e.preventDefault();
    text((e.clipboardData || window.clipboardData).getData('text'));
  });
  // Some phones (iOS) show the keyboard only for a focus given while the
  // touch is handled: a tap on a text field focuses the input at once. If
  // the game did not take the tap for the field after all, it is let go.
  canvas.addEventListener('touchend', function (e) {
    if (!ready() || e.changedTouches.length !== 1) return;
    var t = e.changedTouches[0], r = canvas.getBoundingClientRect();
    if (!Module._ludo_field_at((t.clientX - r.left) / r.width, (t.clientY - r.top) / r.height)) return;
    field.style.left = (t.clientX - 40) + 'px';
    field.style.top = (t.clientY - 20) + 'px';
    field.style.width = '80px';
    field.style.height = '40px';
    field.style.display = 'block';
    field.focus({ preventScroll: true });
    setTimeout(function () {
      var s = JSON.parse(Module.UTF8ToString(Module._ludo_state()));
      if (!s.focused) {
        field.style.display = 'none';
        field.blur();
      }
    }, 500);
  }, true);

  var fieldKeys = { Backspace: KEY.backspace, Delete: KEY.del, Enter: KEY.enter, ArrowLeft: KEY.left,
                    ArrowRight: KEY.right, Home: KEY.home, End: KEY.end };
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape' || e.key === 'GoBack' || e.key === 'BrowserBack') {
      e.preventDefault();
      if (!e.repeat) key(KEY.back);
      return;
    }
    if (e.target === field && fieldKeys.hasOwnProperty(e.key) && !e.isComposing) {
      e.preventDefault();
      if (!(e.repeat && e.key === 'Enter')) key(fieldKeys[e.key]);
    }
  }, true);

  // The browser's back button or gesture is the phone's back key: the page
  // keeps one history entry of its own to take it.
  history.pushState({ ludo: 1 }, '');
  window.addEventListener('popstate', function () {
    history.pushState({ ludo: 1 }, '');
    key(KEY.back);
  });

  // Browsers start sound only after the player touches the page.
  function unlock() {
    var ctx = Module.SDL2 && Module.SDL2.audioContext;
    if (ctx && ctx.state === 'suspended') ctx.resume();
    if (ctx && ctx.state === 'running') {
      ['touchend', 'pointerup', 'mousedown', 'keydown'].forEach(function (n) {
        document.removeEventListener(n, unlock, true);
      });
    }
  }
  ['touchend', 'pointerup', 'mousedown', 'keydown'].forEach(function (n) {
    document.addEventListener(n, unlock, true);
  });

  // Every write is copied to the browser's storage as it happens; this is one
  // more try as the page goes away.
  window.addEventListener('pagehide', function () {
    if (Module.ludoSyncStorage) Module.ludoSyncStorage();
  });
})();
