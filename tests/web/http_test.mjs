// The page's HTTP client (the browser's fetch under the game) on the answers
// a held wait meets: one held longer than the client's default time-out but
// within its own, one that outlasts its own, a dropped connection, a refusal,
// an answer too large, and a service that sends its status line and then
// stalls or dies mid-answer. The game keeps drawing frames while they are
// out. Most answers are made by the test (Playwright's routes) after a
// delay; the half-sent ones by a small server of its own on loopback (another
// origin, so it allows the page's origin).
//
//   LUDO_SERVER=ludo-server LUDO_WEB_SITE=DIR node http_test.mjs
import http from 'node:http';

import { checker, game, openPhone, startServer } from './harness.mjs';

const { check, summary } = checker();
const server = await startServer(process.env.LUDO_SERVER, process.env.LUDO_WEB_SITE);
const phone = await openPhone();
const { page } = phone;
const g = game(page);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// 200 and its headers at once, a few bytes of the body, then /stall sends
// nothing more and /cut closes the connection.
const half = http.createServer((req, res) => {
  req.resume();
  res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': '64', 'Access-Control-Allow-Origin': '*' });
  res.write('{"events":[');
  if (req.url === '/cut') setTimeout(() => res.socket.destroy(), 500);
});
await new Promise((done) => half.listen(0, '127.0.0.1', done));
const halfBase = `http://127.0.0.1:${half.address().port}`;

// Each case: what the route answers after `delay` ms, the request's own
// time-out (0: the client's default, http_timeout = 8 s), and the outcome.
const cases = [
  { name: 'a wait held past the default time-out, within its own, is answered', path: 'held', delay: 10000,
    timeout: 15, answer: { status: 200, body: '{"events":[]}' }, want: { ok: true, status: 200, body_bytes: 13 } },
  { name: 'a wait that outlasts its own time-out fails, with no status', path: 'late', delay: 4000, timeout: 1.5,
    answer: { status: 200, body: '{}' }, want: { ok: false, status: 0 }, within: [1300, 3800],
    error: /^no answer within 1\.5 s$/ },
  { name: 'a dropped connection fails, with no status', path: 'dropped', delay: 500, timeout: 15,
    abort: 'connectionreset', want: { ok: false, status: 0 }, error: /connection failed/ },
  { name: 'a refusal is an answer, with its status and body', path: 'refused', delay: 200, timeout: 15,
    answer: { status: 503, body: '{"status":0,"error":"busy"}' }, want: { ok: true, status: 503, body_bytes: 27 } },
  { name: 'an answer over the client\'s limit fails', path: 'huge', delay: 200, timeout: 15,
    answer: { status: 200, body: 'x'.repeat((1 << 20) + 1) }, want: { ok: false }, error: /larger than/ },
  { name: 'a status line and then silence fails at the time-out, with no status', url: halfBase + '/stall',
    timeout: 2, want: { ok: false, status: 0 }, within: [1800, 5000], error: /^no answer within 2 s$/ },
  { name: 'an answer cut off after its status line fails, with no status', url: halfBase + '/cut', timeout: 15,
    want: { ok: false, status: 0 }, error: /connection failed/ },
];

try {
  for (const c of cases) {
    if (c.url) continue;
    await page.route(`**/probe/${c.path}`, async (route) => {
      await sleep(c.delay);
      if (c.abort) await route.abort(c.abort);
      else await route.fulfill({ status: c.answer.status, contentType: 'application/json', body: c.answer.body });
    });
  }
  await page.goto(server.url + '/');
  check('the page draws its first frame', await g.firstFrame() !== null);
  const started = Date.now();
  const ids = await page.evaluate((list) => list.map((c) =>
    Module.ccall('ludo_http_probe', 'number', ['string', 'string', 'number'], [c.url, '{}', c.timeout])),
  cases.map((c) => ({ url: c.url || '/probe/' + c.path, timeout: c.timeout })));
  const result = (id) => page.evaluate((i) => JSON.parse(Module.UTF8ToString(Module._ludo_http_result(i))), id);
  const took = {};
  const all = await g.waitFor(async () => {
    const rs = await Promise.all(ids.map(result));
    rs.forEach((r, i) => { if (r && r.done && took[i] === undefined) took[i] = Date.now() - started; });
    return rs.every((r) => r && r.done) ? rs : null;
  }, 20000);
  check('every request comes back', all !== null);
  for (const [i, c] of cases.entries()) {
    const r = all ? all[i] : null;
    const same = r && Object.entries(c.want).every(([k, v]) => r[k] === v) && (!c.error || c.error.test(r.error)) &&
      (!c.within || (took[i] >= c.within[0] && took[i] <= c.within[1]));
    check(c.name, same, `${JSON.stringify(r)} after ${took[i]} ms`);
  }
  // Frames ran while the long one was held: about 60 a second, far more
  // than none even on a busy machine.
  const held = all && all[0];
  check('the game kept drawing while the wait was held', held && held.frame - held.started_frame > 120,
        held ? `${held.frame - held.started_frame} frames in ${took[0]} ms` : 'no answer');
  check('no errors on the page', phone.errors.length === 0, phone.errors.join(' | '));
} catch (e) {
  check('the run ended without an exception', false, e.stack || String(e));
} finally {
  await phone.close();
  await server.stop();
  half.closeAllConnections();
  half.close();
}
process.exit(summary() ? 0 : 1);
