// The page in headless Chromium, played by touch: the name entry, a match
// against the computer (roll, move), the pause panel through the back key,
// the leaderboard from the web service, and a reload that finds the saved
// data again. Then, on a tall phone in a fresh profile, the page as an app:
// installable (manifest, icons, service worker), no cheat switches, the
// whole screen used, a loading bar, CJK and emoji names drawn with fonts
// fetched only then, and a match played offline after one visit; with the
// bytes of a first and a repeat visit and the first frame cold and warm.
// Screenshots are checked for what they must show.
//
//   LUDO_WEB_URL=http://127.0.0.1:PORT LUDO_WEB_SITE=DIR node browser_test.mjs [SHOTS_DIR]
//
// DIR is the served folder, for the sizes of what was sent.
//
// Chromium is the one on PATH, or LUDO_CHROMIUM. Prints one line per check,
// the measurements, and "N passed, M failed".
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { chromiumPath, game } from './harness.mjs';
import { pngStats } from './png_stats.mjs';

const base = process.env.LUDO_WEB_URL;
if (!base) {
  console.error('browser_test: set LUDO_WEB_URL to the page served by ludo-server --web-root');
  process.exit(2);
}
const shots = process.argv[2] || fs.mkdtempSync(path.join(os.tmpdir(), 'ludo-shots-'));
fs.mkdirSync(shots, { recursive: true });

const exe = chromiumPath();
if (!exe) {
  console.error('browser_test: no chromium on PATH (Debian package chromium; tools/web_setup.sh installs it)');
  process.exit(2);
}

let passed = 0, failed = 0;
function check(name, ok, detail = '') {
  if (ok) passed++; else failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ' (' + detail + ')' : ''}`);
  return ok;
}
const measured = {};

// Chromium's own network chatter is refused on these machines; it runs in a
// fresh profile, sandboxed unless we are root (it will not start as root
// with its sandbox).
const root = process.getuid?.() === 0;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ludo-chromium-'));
const launch = (dir, viewport) => chromium.launchPersistentContext(dir, {
  executablePath: exe,
  headless: true,
  chromiumSandbox: !root,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', ...(root ? ['--no-sandbox'] : [])],
  viewport,
  deviceScaleFactor: 2,
  hasTouch: true,
  isMobile: true,
  serviceWorkers: 'allow',
});
let ctx = await launch(profile, { width: 405, height: 720 });

let page = ctx.pages()[0] || await ctx.newPage();
const errors = [];
page.on('pageerror', (e) => errors.push(e.message));
page.on('console', (m) => { if (m.type() === 'error' && !/saved data could not be read/.test(m.text())) errors.push(m.text()); });
const posts = [];
page.on('request', (r) => {
  if (r.method() === 'POST') posts.push({ path: new URL(r.url()).pathname, headers: r.headers(), body: r.postData() });
});
const answers = [];
page.on('response', (r) => { if (r.request().method() === 'POST') answers.push({ path: new URL(r.url()).pathname, status: r.status() }); });

// The game's state, and where the named objects are on screen (the page's
// CSS pixels, only those on the screen), on whichever page is open now.
const state = () => game(page).state();
const find = (name) => game(page).find(name);
async function waitFor(what, fn, timeout = 15000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) return null;
    await page.waitForTimeout(100);
  }
}
// Taps the named control once it stands still: a panel that is still
// scaling in would move it away from under the finger.
async function tap(name) {
  let last = null;
  const at = await waitFor(name, async () => {
    const now = (await find(name))[0];
    const still = now && last && now.x === last.x && now.y === last.y;
    last = now;
    return still ? now : null;
  }, 8000);
  if (!at) return false;
  await page.touchscreen.tap(at.x, at.y);
  return true;
}
const scene = (name) => waitFor(name, async () => (await state()).scene === name);

async function shot(file) {
  return pngStats(await page.screenshot({ path: path.join(shots, file) }));
}
const fourColours = (s) => s.red > 0.002 && s.green > 0.002 && s.yellow > 0.002 && s.blue > 0.002;

try {
  // ---- first start: the splash, then the menu asks for the name
  // The tests' page: the one the run command serves takes no dice.
  await page.goto(base + '/test.html?dice=6,5');
  const first = await waitFor('first frame', () => page.evaluate(() => window.ludoFirstFrameMs), 30000);
  check('the page draws its first frame', first !== null);
  measured.first_frame_ms = Math.round(first);
  measured.renderer = await page.evaluate(() => Module.ludoRenderer);
  const splash = await shot('splash.png');
  check('the splash shows a picture', splash.colours > 20, `${splash.colours} colours`);
  check('the menu follows the splash', await scene('Main_menu'));

  check('the name entry is up on the first start', (await waitFor('www_input', async () => (await find('www_input')).length)) !== null);
  const fieldAt = async (name) => page.evaluate(async (n) => {
    const p = JSON.parse(Module.ccall('ludo_find', 'string', ['string'], [n]))[0];
    return p ? Module._ludo_field_at(p.x, p.y) : -1;
  }, name);
  check('the page tells a tap on the text field from one on a button',
        await fieldAt('www_input') === 1 && await fieldAt('www_ok') === 0);
  await tap('www_input');
  const focused = await waitFor('keyboard', () => page.evaluate(() => document.activeElement && document.activeElement.id === 'ludo-text'), 3000);
  check('tapping the field brings up the keyboard (the page\'s input has the focus)', focused !== null);
  await page.keyboard.type('Tester');
  await page.keyboard.press('Backspace');
  await page.keyboard.type('r2');
  check('typing reaches the field, Backspace removes a character',
        await waitFor('typed', async () => (await state()).name === 'Tester2', 3000) !== null, (await state()).name);
  await tap('www_ok');
  check('OK puts the keyboard away', await waitFor('blur', () => page.evaluate(() => document.activeElement.id !== 'ludo-text'), 3000) !== null);
  check('the web service heard of the player', await waitFor('register', () => answers.some((a) => a.path === '/register' && a.status === 200), 8000) !== null);
  const reg = posts.find((p) => p.path === '/register');
  check('a request carries its form body and that content type',
        reg && reg.headers['content-type'] === 'application/x-www-form-urlencoded' && (reg.body || '').includes('Tester2'),
        reg ? `${reg.headers['content-type']}; ${reg.body}` : 'none');
  await page.waitForTimeout(800);  // the panel slides away
  const menu = await shot('menu.png');
  check('the menu shows the four colours', fourColours(menu), JSON.stringify(menu));

  // ---- a match against the computer: roll a six, move out of the yard
  // The button opens the level panel; its Play starts the match (Normal, one computer).
  check('Play vs Computer opens the match',
        await tap('computer_btn') && await tap('computer_play') && await scene('computer'));
  await page.waitForTimeout(1500);
  const board = await shot('match.png');
  // Two seats play: their colours are strong, the other two are washed out.
  check('the board shows both players\' colours', board.colours > 100 && board.red > 0.02 && board.yellow > 0.02,
        JSON.stringify(board));
  check('sound runs after the first tap', await page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state) === 'running');
  const before = JSON.stringify(await Promise.all(['red', 'green', 'yellow', 'blue'].map((c) => find(c + '_token'))));
  await tap('die_object');
  const halo = await waitFor('a piece may move', async () => (await find('halo'))[0], 8000);
  check('rolling a six lets a piece out', halo !== null);
  if (halo) await page.touchscreen.tap(halo.x, halo.y);
  const moved = await waitFor('moved', async () =>
    JSON.stringify(await Promise.all(['red', 'green', 'yellow', 'blue'].map((c) => find(c + '_token')))) !== before, 8000);
  check('tapping the piece moves it', moved !== null);
  await shot('match-moved.png');

  // Two fingers spreading on the board zoom it in: two pieces in a yard move
  // apart on screen; a double tap brings the whole board back.
  const apart = async () => page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    const p = JSON.parse(Module.ccall('ludo_find', 'string', ['string'], ['red_token']));
    return Math.hypot((p[0].x - p[1].x) * r.width, (p[0].y - p[1].y) * r.height);
  });
  const rest = await apart();
  const cdp = await ctx.newCDPSession(page);
  const fingers = (type, pts) => cdp.send('Input.dispatchTouchEvent',
    { type, touchPoints: pts.map(([x, y], id) => ({ x, y, id, radiusX: 2, radiusY: 2, force: 1 })) });
  const cx = 202, cy = 360;
  await fingers('touchStart', [[cx - 20, cy - 60], [cx + 20, cy + 60]]);
  for (let k = 1; k <= 12; k++) {
    await fingers('touchMove', [[cx - 20 - 6 * k, cy - 60 - 6 * k], [cx + 20 + 6 * k, cy + 60 + 6 * k]]);
    await page.waitForTimeout(20);
  }
  await fingers('touchEnd', []);
  await page.waitForTimeout(300);
  const zoomed = await apart();
  check('a pinch zooms the board in', zoomed > rest * 1.1, `${rest.toFixed(1)} -> ${zoomed.toFixed(1)} px`);
  await shot('match-zoomed.png');
  await page.touchscreen.tap(cx, cy);
  await page.waitForTimeout(60);
  await page.touchscreen.tap(cx, cy);
  const back = await waitFor('rest', async () => Math.abs((await apart()) - rest) < rest * 0.02, 3000);
  check('a double tap shows the whole board again', back !== null, `${(await apart()).toFixed(1)} px`);

  // Frames a second over three seconds of the match.
  const f0 = (await state()).frame, t0 = Date.now();
  await page.waitForTimeout(3000);
  measured.fps = Math.round(((await state()).frame - f0) * 1000 / (Date.now() - t0) * 10) / 10;

  // ---- the back key: Escape opens the pause panel; home leaves the match
  await page.keyboard.press('Escape');
  check('Escape opens the pause panel', await waitFor('resume', async () => (await find('resume_btn')).length, 4000) !== null);
  await shot('pause.png');
  await tap('resume_btn');
  check('the resume button closes it', await waitFor('closed', async () => (await find('resume_btn')).length === 0, 4000) !== null);
  await page.goBack().catch(() => {});
  check('the browser\'s back gesture is the back key too', await waitFor('resume', async () => (await find('resume_btn')).length, 4000) !== null);
  check('the pause panel leads home', await tap('home_btn') && await scene('Main_menu'));

  // ---- the leaderboard, from the web service on the same origin
  await page.waitForTimeout(500);
  check('the leaderboard opens', await tap('leaderboard_btn') && (await waitFor('board', async () => (await state()).scene === 'leaderboard' || (await find('vs_comp')).length, 6000)) !== null);
  check('the leaderboard came from the web service', await waitFor('leaderboard', () => answers.some((a) => a.path === '/leaderboard' && a.status === 200), 8000) !== null);
  await page.waitForTimeout(800);
  const lb = await shot('leaderboard.png');
  check('the leaderboard shows a picture', lb.colours > 20, `${lb.colours} colours`);

  // ---- a score from the web service is kept: the menu reconciles the wins
  // against the computer with the server and stores the larger
  const me = await state();
  check('the registration\'s token is kept', /^[0-9a-f]{64}$/.test(me.server_token || ''), me.server_token);
  // (A refusal without it is the server tests' to show: the page would log it as an error.)
  const put = await page.evaluate(async ([id, token]) => {
    const r = await fetch('/update_score', { method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
                                             body: JSON.stringify({ unique: id, score: 7, token }) });
    return r.status;
  }, [me.device_id, me.server_token]);
  check('the web service takes a score for this player with its token', put === 200, String(put));
  check('home from the leaderboard', await tap('home_btn') && await scene('Main_menu'));
  check('the menu stores the score the service holds', await waitFor('score', async () => (await state()).comp_score === 7, 8000) !== null,
        String((await state()).comp_score));

  // ---- a reload, offline this time, finds the saved data in the browser
  await waitFor('saved', () => page.evaluate(() => Module.ludoStorageIdle()), 5000);
  const saved = await state();
  await page.goto(base + '/?offline=1');
  await waitFor('first frame', () => page.evaluate(() => window.ludoFirstFrameMs), 30000);
  await scene('Main_menu');
  await page.waitForTimeout(500);
  const after = await state();
  check('the name survives a reload', after.name === 'Tester2', after.name);
  check('the score survives a reload', after.comp_score === 7, `${saved.comp_score} -> ${after.comp_score}`);
  check('the device keeps its identifier', after.device_id === saved.device_id && /^[0-9a-f]{32}$/.test(after.device_id));
  check('the token survives a reload', after.server_token === saved.server_token && after.server_token.length === 64);
  check('no name entry after a reload', (await find('www_input')).length === 0);
  await shot('menu-reloaded.png');

  // ---- saved data that cannot be read is set aside, and the game starts
  // fresh with one message rather than stopping
  await waitFor('saved', () => page.evaluate(() => Module.ludoStorageIdle()), 5000);
  const spoiled = await page.evaluate(() => new Promise((done) => {
    const open = indexedDB.open('/ludo');
    open.onerror = () => done('cannot open: ' + open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction('FILE_DATA', 'readwrite');
      const files = tx.objectStore('FILE_DATA');
      const get = files.get('/ludo/game.kv');
      get.onsuccess = () => {
        if (!get.result) return done('no saved file');
        get.result.contents = new TextEncoder().encode('{"format":1,"ints":{"comp_score":');
        files.put(get.result, '/ludo/game.kv');
      };
      tx.oncomplete = () => done('ok');
      tx.onerror = () => done('write failed: ' + tx.error);
    };
  }));
  check('the saved file can be spoiled for the next check', spoiled === 'ok', spoiled);
  const told = [];
  const listen = (m) => { if (/saved data could not be read/.test(m.text())) told.push(m.text()); };
  page.on('console', listen);
  await page.reload();
  await waitFor('first frame', () => page.evaluate(() => window.ludoFirstFrameMs), 30000);
  await scene('Main_menu');
  const fresh = await state();
  check('a damaged save starts the game fresh', fresh.name === '' && fresh.comp_score === 0, JSON.stringify(fresh));
  check('and says so once, naming where the old file was kept', told.length === 1 && /game\.kv\.corrupt-/.test(told[0]), told.join(' | '));
  page.off('console', listen);
  check('no errors on the page', errors.length === 0, errors.join(' | '));
} catch (e) {
  check('the run ended without an exception', false, e.stack || String(e));
} finally {
  await ctx.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

// ---- the page as a phone app, in a fresh profile on a tall phone
const site = process.env.LUDO_WEB_SITE || '';
// What a browser that takes brotli is sent for these paths by a service that
// sends the precompressed siblings: the .br file where there is one.
function sent(paths) {
  let n = 0;
  for (const p of new Set(paths)) {
    const f = path.join(site, p === '/' ? 'index.html' : p.replace(/^\//, ''));
    n += fs.existsSync(f + '.br') ? fs.statSync(f + '.br').size : fs.existsSync(f) ? fs.statSync(f).size : 0;
  }
  return n;
}
const appProfile = fs.mkdtempSync(path.join(os.tmpdir(), 'ludo-chromium-'));
ctx = await launch(appProfile, { width: 390, height: 844 });
page = ctx.pages()[0] || await ctx.newPage();
errors.length = 0;
page.on('pageerror', (e) => errors.push(e.message));
const requested = [];
ctx.on('request', (r) => {
  const u = new URL(r.url());
  if (r.method() === 'GET' && u.origin === new URL(base).origin) requested.push(u.pathname);
});
const firstFrame = async () => waitFor('first frame', () => page.evaluate(() => window.ludoFirstFrameMs), 30000);
try {
  // ---- the first visit: the production page, cold
  await page.goto(base + '/?dice=6,6&seed=3');
  const cold = await firstFrame();
  check('the page draws its first frame on a phone', cold !== null);
  measured.cold_first_frame_ms = Math.round(cold);
  const args = await page.evaluate(() => Module.arguments);
  check('the run command\'s page takes no fixed dice or seed from its address',
        !args.includes('--dice') && !args.includes('--seed') && args.includes('--server'), args.join(' '));
  const loading = await page.evaluate(() => ({ steps: window.ludoLoadSteps, loaded: window.ludoLoaded,
                                                bar: !!document.getElementById('ludo-bar-fill') }));
  check('a loading bar counted the files in as they came', loading.bar && loading.steps >= 3 && loading.loaded === 1,
        JSON.stringify(loading));

  // The service worker fetches its files once the game draws; what was
  // fetched until it is active is the first visit.
  const sw = await page.evaluate(() => Promise.race([
    navigator.serviceWorker.ready.then((r) => r.active ? r.active.state : 'none'),
    new Promise((done) => setTimeout(() => done('not ready in 20 s'), 20000))]));
  check('a service worker is active', sw === 'activated' || sw === 'activating', sw);
  await waitFor('active', () => page.evaluate(() => navigator.serviceWorker.controller !== null ||
    navigator.serviceWorker.ready.then((r) => r.active && r.active.state === 'activated')), 10000);
  const firstVisit = [...requested];
  const swFiles = JSON.parse(/var FILES = (\[[^\]]*\])/.exec(fs.readFileSync(path.join(site, 'sw.js'), 'utf8'))[1])
    .map((f) => f === './' ? '/' : '/' + f);
  measured.first_visit_bytes = sent([...firstVisit, ...swFiles, '/sw.js']);
  check('a first visit fetches no fallback font', !firstVisit.some((p) => /\/(cjk|emoji)\./.test(p)), firstVisit.join(' '));


  // Every file the page loads carries its content hash, with its siblings.
  const assets = await page.evaluate(() => window.ludoAssets);
  const urls = Object.values(assets).map((a) => a.url);
  check('the page\'s files are named by their content', urls.length >= 5 && urls.every((u) => /^[\w-]+\.[0-9a-f]{8,}\.\w+$/.test(u)),
        urls.join(' '));
  const sib = await page.evaluate(async (list) => {
    const out = [];
    for (const u of list) for (const x of ['.br', '.gz']) out.push((await fetch(u + x)).status);
    return out;
  }, urls);
  check('each has a brotli and a gzip sibling', sib.every((c) => c === 200), sib.join(' '));

  // ---- installable: a manifest with what an install needs, and a service
  // worker in charge of the page
  const man = await page.evaluate(async () => {
    const link = document.querySelector('link[rel=manifest]');
    if (!link) return null;
    const m = await (await fetch(link.href)).json();
    m.iconChecks = await Promise.all(m.icons.map(async (i) => {
      const r = await fetch(new URL(i.src, link.href));
      const img = await createImageBitmap(await r.blob());
      return `${i.purpose} ${i.sizes} ${r.headers.get('Content-Type')} ${img.width}x${img.height}`;
    }));
    return m;
  });
  check('the page names a manifest', man !== null);
  if (man) {
    check('the manifest: name, standalone, portrait, start, theme colours',
          man.name === 'Ludo' && man.short_name && man.display === 'standalone' && man.orientation === 'portrait' &&
          man.start_url && /^#[0-9a-f]{6}$/.test(man.theme_color) && /^#[0-9a-f]{6}$/.test(man.background_color),
          JSON.stringify({ ...man, icons: undefined, iconChecks: undefined }));
    const has = (want) => man.iconChecks.some((c) => c.startsWith(want));
    check('its icons load at the sizes they claim, a maskable one too',
          has('any 192x192 image/png 192x192') && has('any 512x512 image/png 512x512') &&
          has('maskable 512x512 image/png 512x512'), man.iconChecks.join('; '));
  }
  // ---- the whole height of a tall phone: the canvas has the screen, and
  // the game draws its own frame to the top and bottom edges
  await scene('Main_menu');
  const st = await state();
  check('the canvas takes the whole screen', st.window[0] === 780 && st.window[1] === 1688, JSON.stringify(st.window));
  const full = (await import('./png_stats.mjs')).decodePng(await page.screenshot());
  const bar = (y) => { let n = 0; for (let x = 0; x < full.w; x++) { const i = (y * full.w + x) * 4;
    if (full.rgba[i] === 18 && full.rgba[i + 1] === 18 && full.rgba[i + 2] === 21) n++; } return n / full.w; };
  check('no letterbox bars above or below the game', bar(2) < 0.5 && bar(full.h - 3) < 0.5,
        `${bar(2).toFixed(2)} ${bar(full.h - 3).toFixed(2)}`);
  const scrolled = await page.evaluate(() => { window.scrollTo(0, 400); return window.scrollY + document.documentElement.scrollHeight - innerHeight; });
  check('the page itself does not scroll', scrolled <= 0, String(scrolled));

  // ---- names in other scripts: the font that draws them is fetched when
  // the name is typed; the same field with characters no font has (drawn as
  // boxes) must look different
  check('the name entry is up on the first start', (await waitFor('www_input', async () => (await find('www_input')).length)) !== null);
  await tap('www_input');
  await waitFor('keyboard', () => page.evaluate(() => document.activeElement && document.activeElement.id === 'ludo-text'), 3000);
  const field = async () => {
    await page.waitForTimeout(300);
    const at = (await find('www_input'))[0];
    return (await import('./png_stats.mjs')).decodePng(await page.screenshot({ clip: { x: at.x - 150, y: at.y - 25, width: 300, height: 50 } }));
  };
  const erase = async (n) => { for (let i = 0; i < n; i++) await page.keyboard.press('Backspace'); };
  await page.keyboard.insertText('\ue000\ue001\ue002');
  const boxes = await field();
  await erase(3);
  for (const [name, font] of [['王小明', 'cjk.ttf'], ['🎲😀', 'emoji.ttf']]) {
    await page.keyboard.insertText(name);
    const got = await waitFor(font, () => page.evaluate((f) => window.ludoFontsAdded.includes(f), font), 15000);
    check(`typing ${name} fetches ${font}`, got !== null);
    const drawn = await field();
    let differ = 0;
    for (let i = 0; i < drawn.rgba.length; i += 4) {
      if (Math.abs(drawn.rgba[i] - boxes.rgba[i]) + Math.abs(drawn.rgba[i + 1] - boxes.rgba[i + 1]) > 60) differ++;
    }
    check(`${name} draws as itself, not as boxes`, differ > 150, `${differ} pixels differ`);
    fs.writeFileSync(path.join(shots, `name-${font}.png`), await page.screenshot());
    await erase([...name].length);
  }
  await page.keyboard.type('Offline');
  await tap('www_ok');
  await page.waitForTimeout(800);
  await shot('phone-menu.png');

  // ---- a repeat visit: the page and its files come from the service worker
  const fromNet = [];
  const onResponse = (r) => { if (!r.fromServiceWorker() && r.request().method() === 'GET') fromNet.push(new URL(r.url()).pathname); };
  page.on('response', onResponse);
  const warm = [];
  for (let i = 0; i < 3; i++) {
    await page.reload();
    warm.push(Math.round(await firstFrame()));
  }
  page.off('response', onResponse);
  check('a repeat visit takes the page and its files from the service worker',
        !fromNet.some((p) => /\.(wasm|data|js)$/.test(p) || p === '/'), fromNet.join(' '));
  measured.warm_first_frame_ms = Math.min(...warm);
  // The browser also asks for the service worker again at each start.
  measured.repeat_visit_bytes = sent(['/sw.js', ...fromNet]);

  // ---- offline after that one visit: the game starts, a match against the
  // computer plays, and the online parts say so
  await waitFor('saved', () => page.evaluate(() => Module.ludoStorageIdle()), 5000);
  await ctx.setOffline(true);
  await page.reload();
  check('offline, the page still starts', (await firstFrame()) !== null);
  check('offline, the menu comes', await scene('Main_menu'));
  await page.waitForTimeout(500);
  await tap('leaderboard_btn');
  check('offline, the leaderboard says No Internet',
        await waitFor('toast', async () => (await state()).toast === 'No Internet', 5000) !== null, JSON.stringify((await state()).toast));
  check('offline, Play vs Computer opens the match',
        await tap('computer_btn') && await tap('computer_play') && await scene('computer'));
  await page.waitForTimeout(1500);
  await tap('die_object');
  const rolled = await waitFor('roll', async () => { const m = (await state()).match; return m && m.die >= 1 && m.die <= 6 ? m : null; }, 8000);
  check('offline, tapping the die rolls it', rolled !== null, JSON.stringify(rolled));
  await shot('phone-offline-match.png');
  await ctx.setOffline(false);

  // ---- a new version: fetched whole beside the old, in charge from the next
  // start; one with a file missing is dropped and the old one stays
  const files = ['index.html', 'sw.js'].flatMap((n) => ['', '.br', '.gz'].map((x) => path.join(site, n + x)));
  const kept = files.map((f) => fs.readFileSync(f));
  const [page0, sw0] = [kept[0].toString('utf8'), kept[3].toString('utf8')];
  const oldVersion = /ludo-version (\w+)/.exec(page0)[1];
  // The service sends these plainly while their siblings are gone.
  const publish = (version, extra) => {
    for (const i of [1, 2, 4, 5]) fs.rmSync(files[i], { force: true });
    fs.writeFileSync(files[0], page0.replace(`ludo-version ${oldVersion}`, `ludo-version ${version}`));
    fs.writeFileSync(files[3], sw0.replace(`'${oldVersion}'`, `'${version}'`)
      .replace('var FILES = ["./", ', `var FILES = ["./", ${extra}`));
  };
  const caches = () => page.evaluate(() => caches.keys());
  const shown = () => page.evaluate(() => /ludo-version (\w+)/.exec(document.documentElement.outerHTML)[1]);
  const settle = () => page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r && r.update()
    .then(() => new Promise((done) => { const w = r.installing; if (!w) return done();
      w.addEventListener('statechange', () => { if (w.state === 'activated' || w.state === 'redundant') done(); }); }))
    .catch(() => {})));
  try {
    publish('0badf11e0001', '"missing.0123456789ab.js",');
    await settle();
    check('a new version with a file missing leaves the old one whole',
          JSON.stringify(await caches()) === JSON.stringify([`ludo-${oldVersion}`]), JSON.stringify(await caches()));
    publish('0badf11e0002', '');
    await settle();
    check('this start still runs the old version', (await shown()) === oldVersion);
    await page.reload();
    await firstFrame();
    check('the next start runs the new one, from its own cache alone',
          (await shown()) === '0badf11e0002' && JSON.stringify(await caches()) === JSON.stringify(['ludo-0badf11e0002']),
          `${await shown()} ${JSON.stringify(await caches())}`);
  } finally {
    files.forEach((f, i) => fs.writeFileSync(f, kept[i]));  // as built
  }
  check('no errors on the phone page', errors.length === 0, errors.join(' | '));
} catch (e) {
  check('the phone run ended without an exception', false, e.stack || String(e));
} finally {
  await ctx.close();
  fs.rmSync(appProfile, { recursive: true, force: true });
}

console.log(`measured: ${JSON.stringify(measured)}`);
console.log(`screenshots: ${shots}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
