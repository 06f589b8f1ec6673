// Measurements of the page in headless Chromium, run on demand
// (tools/web_test.sh --measure): the first frame over fresh loads and over
// loads from the service worker's copy, and the frame rate during a match
// against the computer at two pixel densities.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const base = process.env.LUDO_WEB_URL;
const exe = process.env.LUDO_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
const root = process.getuid?.() === 0;

async function open(dpr) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ludo-chromium-'));
  const ctx = await chromium.launchPersistentContext(profile, {
    executablePath: exe, headless: true, chromiumSandbox: !root,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', ...(root ? ['--no-sandbox'] : [])],
    viewport: { width: 405, height: 720 }, deviceScaleFactor: dpr, hasTouch: true, isMobile: true,
  });
  return { ctx, page: ctx.pages()[0] || await ctx.newPage(), profile };
}
async function close(b) {
  await b.ctx.close();
  fs.rmSync(b.profile, { recursive: true, force: true });
}
// Where a start's time went: the page's marks, in ms from navigation.
const marks = (page) => page.evaluate(() => ['ludo-compiled', 'ludo-data', 'ludo-runtime', 'ludo-main', 'ludo-scene', 'ludo-canvas', 'ludo-first-frame']
  .map((n) => { const m = performance.getEntriesByName(n)[0]; return `${n.slice(5)} ${m ? Math.round(m.startTime) : '-'}`; })
  .join(', '));
const state = (page) => page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._ludo_state())));

const firsts = [];
for (let i = 0; i < 3; i++) {
  const b = await open(2);
  await b.page.goto(base + '/');
  await b.page.waitForFunction(() => window.ludoFirstFrameMs, null, { timeout: 30000 });
  firsts.push(Math.round(await b.page.evaluate(() => window.ludoFirstFrameMs)));
  console.log(`  fresh: ${await marks(b.page)}`);
  await close(b);
}
console.log(`first frame (ms from navigation, fresh profile): ${firsts.join(', ')}`);
{
  // Warm: the same profile again, its service worker and caches in place.
  const b = await open(2);
  const warm = [];
  await b.page.goto(base + '/');
  await b.page.waitForFunction(() => window.ludoFirstFrameMs, null, { timeout: 30000 });
  await b.page.evaluate(() => navigator.serviceWorker.ready);
  for (let i = 0; i < 3; i++) {
    await b.page.waitForTimeout(1000);
    await b.page.reload();
    await b.page.waitForFunction(() => window.ludoFirstFrameMs, null, { timeout: 30000 });
    warm.push(Math.round(await b.page.evaluate(() => window.ludoFirstFrameMs)));
    console.log(`  warm: ${await marks(b.page)}`);
  }
  console.log(`first frame (ms from navigation, again with the service worker's copy): ${warm.join(', ')}`);
  await close(b);
}

for (const dpr of [1, 2]) {
  const b = await open(dpr);
  await b.page.goto(base + '/?scene=computer');
  await b.page.waitForFunction(() => window.ludoFirstFrameMs, null, { timeout: 30000 });
  await b.page.waitForTimeout(1000);
  const a = await state(b.page), t = Date.now();
  await b.page.waitForTimeout(5000);
  const z = await state(b.page);
  const renderer = await b.page.evaluate(() => Module.ludoRenderer);
  console.log(`match at ${z.window[0]}x${z.window[1]} px (device pixel ratio ${dpr}, ${renderer}): ` +
              `${((z.frame - a.frame) * 1000 / (Date.now() - t)).toFixed(1)} frames a second`);
  await close(b);
}
