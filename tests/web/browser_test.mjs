// The page in headless Chromium, played by touch: the name entry, a match
// against the computer (roll, move), the pause panel through the back key,
// the leaderboard from the web service, and a reload that finds the saved
// data again. Screenshots are checked for what they must show.
//
//   LUDO_WEB_URL=http://127.0.0.1:PORT node browser_test.mjs [SHOTS_DIR]
//
// Chromium is the one on PATH, or LUDO_CHROMIUM. Prints one line per check,
// the measurements, and "N passed, M failed".
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { pngStats } from './png_stats.mjs';

const base = process.env.LUDO_WEB_URL;
if (!base) {
  console.error('browser_test: set LUDO_WEB_URL to the page served by ludo-server --web-root');
  process.exit(2);
}
const shots = process.argv[2] || fs.mkdtempSync(path.join(os.tmpdir(), 'ludo-shots-'));
fs.mkdirSync(shots, { recursive: true });

function chromiumPath() {
  if (process.env.LUDO_CHROMIUM) return process.env.LUDO_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* next */ }
  }
  return '';
}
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
const ctx = await chromium.launchPersistentContext(profile, {
  executablePath: exe,
  headless: true,
  chromiumSandbox: !root,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', ...(root ? ['--no-sandbox'] : [])],
  viewport: { width: 405, height: 720 },
  deviceScaleFactor: 2,
  hasTouch: true,
  isMobile: true,
});

const page = ctx.pages()[0] || await ctx.newPage();
const errors = [];
page.on('pageerror', (e) => errors.push(e.message));
page.on('console', (m) => { if (m.type() === 'error' && !/saved data could not be read/.test(m.text())) errors.push(m.text()); });
const posts = [];
page.on('request', (r) => {
  if (r.method() === 'POST') posts.push({ path: new URL(r.url()).pathname, headers: r.headers(), body: r.postData() });
});
const answers = [];
page.on('response', (r) => { if (r.request().method() === 'POST') answers.push({ path: new URL(r.url()).pathname, status: r.status() }); });

const state = () => page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._ludo_state())));
// Where the named objects are on screen, in the page's CSS pixels; only
// those on the screen.
async function find(name) {
  return page.evaluate((n) => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return JSON.parse(Module.ccall('ludo_find', 'string', ['string'], [n]))
      .filter((p) => p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1)
      .map((p) => ({ x: r.left + p.x * r.width, y: r.top + p.y * r.height }));
  }, name);
}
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
  await page.goto(base + '/?dice=6,5');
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
  check('Play vs Computer opens the match', await tap('computer_btn') && await scene('computer'));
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

console.log(`measured: ${JSON.stringify(measured)}`);
console.log(`screenshots: ${shots}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
