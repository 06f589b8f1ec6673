// What the browser tests that start their own ludo-server share: Chromium in
// a fresh profile, a real ludo-server serving a site on loopback, and a page
// read and tapped the way browser_test.mjs does it (the game's own state
// and object positions through its exports, touches on the canvas).
import { chromium } from 'playwright-core';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function chromiumPath() {
  if (process.env.LUDO_CHROMIUM) return process.env.LUDO_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* next */ }
  }
  return '';
}

// Prints one line per check and, from summary(), "N passed, M failed".
export function checker() {
  let passed = 0, failed = 0;
  return {
    check(name, ok, detail = '') {
      if (ok) passed++; else failed++;
      console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ' (' + detail + ')' : ''}`);
      return ok;
    },
    summary() {
      console.log(`${passed} passed, ${failed} failed`);
      return failed === 0 && passed > 0;
    },
  };
}

// ludo-server on a free loopback port serving `site`, with `config` lines
// (key = value) in its config file. Resolves to { url, stop(), log() }.
export async function startServer(bin, site, config = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ludo-web-server-'));
  const conf = path.join(dir, 'server.conf');
  fs.writeFileSync(conf, Object.entries(config).map(([k, v]) => `${k} = ${v}\n`).join(''));
  const child = spawn(bin, ['--bind', '127.0.0.1', '--port', '0', '--database', path.join(dir, 'server.db'),
                            '--config', conf, '--web-root', site], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', err = '';
  child.stderr.on('data', (d) => { err += d; });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('ludo-server did not start: ' + err)), 10000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`ludo-server exited ${code}: ${err}`)); });
  });
  return {
    url,
    log: () => err,
    stop: () => new Promise((done) => {
      if (child.exitCode !== null) { fs.rmSync(dir, { recursive: true, force: true }); return done(); }
      child.on('exit', () => { fs.rmSync(dir, { recursive: true, force: true }); done(); });
      child.kill('SIGTERM');
    }),
  };
}

// A phone-sized Chromium in a profile of its own (its own saved data, so its
// own device identifier). Resolves to { ctx, page, close() }.
export async function openPhone(viewport = { width: 405, height: 720 }) {
  const exe = chromiumPath();
  if (!exe) throw new Error('no chromium on PATH (Debian package chromium) and no LUDO_CHROMIUM');
  const root = process.getuid?.() === 0;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ludo-chromium-'));
  const ctx = await chromium.launchPersistentContext(profile, {
    executablePath: exe,
    headless: true,
    chromiumSandbox: !root,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync',
           // Two pages side by side both keep their frames running.
           '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
           '--disable-backgrounding-occluded-windows', ...(root ? ['--no-sandbox'] : [])],
    viewport,
    deviceScaleFactor: 1,
    hasTouch: true,
    isMobile: true,
    // The page's service worker would take its requests out of the tests'
    // sight (Playwright's routes do not see them).
    serviceWorkers: 'block',
  });
  const page = ctx.pages()[0] || await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  return {
    ctx, page, errors,
    close: async () => { await ctx.close(); fs.rmSync(profile, { recursive: true, force: true }); },
  };
}

// The game in `page`, read and tapped as browser_test.mjs does.
export function game(page) {
  const state = () => page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._ludo_state())));
  async function find(name) {
    return page.evaluate((n) => {
      const r = document.getElementById('canvas').getBoundingClientRect();
      return JSON.parse(Module.ccall('ludo_find', 'string', ['string'], [n]))
        .filter((p) => p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1)
        .map((p) => ({ x: r.left + p.x * r.width, y: r.top + p.y * r.height }));
    }, name);
  }
  async function waitFor(fn, timeout = 15000) {
    const end = Date.now() + timeout;
    for (;;) {
      const v = await fn();
      if (v) return v;
      if (Date.now() > end) return null;
      await page.waitForTimeout(100);
    }
  }
  // Taps the named control once it stands still (a panel may be scaling in).
  async function tap(name, timeout = 8000) {
    let last = null;
    const at = await waitFor(async () => {
      const now = (await find(name))[0];
      const still = now && last && now.x === last.x && now.y === last.y;
      last = now;
      return still ? now : null;
    }, timeout);
    if (!at) return false;
    await page.touchscreen.tap(at.x, at.y);
    return true;
  }
  const firstFrame = () => waitFor(() => page.evaluate(() => window.ludoFirstFrameMs), 30000);
  const scene = (name, timeout) => waitFor(async () => (await state()).scene === name, timeout);
  // The first start's name entry: type the name and press OK.
  async function enterName(name) {
    if (!await waitFor(async () => (await find('www_input')).length, 15000)) return false;
    await tap('www_input');
    await waitFor(() => page.evaluate(() => document.activeElement && document.activeElement.id === 'ludo-text'), 3000);
    await page.keyboard.type(name);
    if (!await waitFor(async () => (await state()).name === name, 3000)) return false;
    return tap('www_ok');
  }
  return { state, find, waitFor, tap, firstFrame, scene, enterName };
}
