// Two people, each in a browser page of their own (a profile each, so a
// device each), play a private room to the end on the page the run command
// serves, against a real ludo-server on loopback that serves it: A creates
// the room and reads its code, B opens the room's link (?room=CODE) and goes
// through the name entry, A starts, both play by tapping their die and their
// pieces, and both see the end panel with every roll checked.
//
//   LUDO_SERVER=ludo-server LUDO_WEB_SITE=DIR [LUDO_WEB_SHOTS=DIR] node online_room_test.mjs
//
// The end panels' screenshots go to LUDO_WEB_SHOTS (default: the temp folder).
import os from 'node:os';
import path from 'node:path';

import { checker, game, openPhone, startServer } from './harness.mjs';

const { check, summary } = checker();
// Short turns, so a tap that misses costs little; no rate limits, as both
// pages are one address.
const server = await startServer(process.env.LUDO_SERVER, process.env.LUDO_WEB_SITE, {
  online_turn_ms: 8000, online_computer_ms: 150, rate_per_address: 0, online_rate_per_address: 0,
  online_rate_per_device: 0, rate_per_device: 0,
});
const a = await openPhone(), b = await openPhone();
const ga = game(a.page), gb = game(b.page);
const online = async (g) => (await g.state()).online || {};
const DICE = ['yellowe_dice', 'green_dice', 'red_dice', 'blue_dice'];

// One player's seat, as a person plays it: the die when it is ours to roll
// (only the die of the seat whose turn it is shows), a lit piece when ours to
// move; until the match is over or the time is up.
async function play(p, g, limitMs) {
  const end = Date.now() + limitMs;
  let told = Date.now();
  while (Date.now() < end) {
    const o = await online(g);
    if (o.stage === 'done' || o.order) return true;
    if (Date.now() - told > 60000) {
      told = Date.now();
      console.log(`  seat ${o.seat}: event ${o.last_seq}, rolls ${JSON.stringify(o.rolls)}, line ${o.link_up ? 'up' : 'lost'}`);
    }
    if (o.my_turn) {
      const names = o.next === 'roll' ? DICE : o.next === 'move' ? ['halo'] : [];
      for (const n of names) {
        const at = (await g.find(n))[0];
        if (at) { await p.page.touchscreen.tap(at.x, at.y); break; }
      }
    }
    await p.page.waitForTimeout(150);
  }
  return false;
}

try {
  // ---- A: named, then Play Online, then a room of its own
  await a.page.goto(server.url + '/');
  check('A: the served page draws', await ga.firstFrame() !== null);
  check('A: the name entry takes a name', await ga.enterName('Alice'));
  await a.page.waitForTimeout(800);
  check('A: Play Online opens the lobby', await ga.tap('online_btn') &&
        await ga.waitFor(async () => (await ga.find('create_room')).length, 10000) !== null);
  check('A: Create room', await ga.tap('create_room'));
  const code = (await ga.waitFor(async () => (await online(ga)).code, 10000)) || '';
  check('A: the room has a code to read out', /^[A-Za-z0-9]{4,8}$/.test(code), code);
  check('A: the code is on screen', (await a.page.evaluate(() => Module.ccall('ludo_text_of', 'string', ['string'], ['room_code'])))
    .toUpperCase().includes(code.toUpperCase()));

  // ---- B: the room's link, lower case as a person may type it. The answer
  // to B's first registration (sent by the name entry) comes late, as on a
  // slow line, so the room link's own registration goes out before it.
  let registrations = 0;
  await b.page.route('**/register', async (r) => {
    const first = registrations++ === 0;
    const answer = await r.fetch();
    if (first) await new Promise((z) => setTimeout(z, 1500));
    await r.fulfill({ response: answer });
  });
  await b.page.goto(`${server.url}/?room=${code.toLowerCase()}`);
  check('B: the room\'s link opens the page', await gb.firstFrame() !== null);
  check('B: the link goes through the name entry first', await gb.enterName('Bobby'));
  check('B: then joins the room by itself', await gb.waitFor(async () => (await online(gb)).stage === 'lobby', 15000) !== null,
        JSON.stringify(await online(gb)));
  check('B: the address no longer names the room', !b.page.url().includes('room='), b.page.url());
  const both = await ga.waitFor(async () => { const o = await online(ga); return o.players && o.players.length === 2 ? o : null; }, 15000);
  check('A: sees B join', both && both.players.join() === 'Alice,Bobby', JSON.stringify(both));

  // ---- A starts; both are on the board
  check('A: Start', await ga.tap('room_start'));
  check('both: the match scene opens', await ga.scene('online_match', 15000) && await gb.scene('online_match', 15000));
  const seats = [await online(ga), await online(gb)];
  check('both: two players, a seat each', seats.every((o) => o.stage === 'playing' && (o.players || []).join() === 'Alice,Bobby') &&
        seats[0].seat !== seats[1].seat && seats[0].seat >= 0 && seats[1].seat >= 0, JSON.stringify(seats));

  // ---- both play by taps to the end
  const t0 = Date.now();
  const [doneA, doneB] = await Promise.all([play(a, ga, 15 * 60 * 1000), play(b, gb, 15 * 60 * 1000)]);
  console.log(`match played in ${Math.round((Date.now() - t0) / 1000)} s`);
  check('both: the match ends', doneA && doneB);
  const ends = [await online(ga), await online(gb)];
  check('both: the same finishing order', JSON.stringify(ends[0].order) === JSON.stringify(ends[1].order) &&
        (ends[0].order || []).length >= 1, JSON.stringify(ends.map((o) => o.order)));
  for (const [who, o] of [['A', ends[0]], ['B', ends[1]]]) {
    const byTap = (o.rolls || {}).player || 0, byClock = (o.rolls || {}).clock || 0;
    check(`${who}: the seat was played by taps`, byTap >= 5 && byTap > byClock && ((o.moves || {}).player || 0) > 0,
          JSON.stringify({ rolls: o.rolls, moves: o.moves }));
  }
  for (const [who, p, g] of [['A', a, ga], ['B', b, gb]]) {
    check(`${who}: the end panel is up`, await g.waitFor(async () => (await g.find('online_end_menu')).length, 10000) !== null);
    const dice = await g.waitFor(async () => {
      const t = await p.page.evaluate(() => Module.ccall('ludo_text_of', 'string', ['string'], ['online_end_dice']));
      return t ? t : null;
    }, 10000);
    check(`${who}: every roll checked against the revealed seed`, /verified/i.test(dice || ''), dice);
    await p.page.screenshot({ path: path.join(process.env.LUDO_WEB_SHOTS || os.tmpdir(), `online-end-${who}.png`) }).catch(() => {});
  }
  check('no errors on either page', a.errors.length === 0 && b.errors.length === 0, [...a.errors, ...b.errors].join(' | '));
} catch (e) {
  check('the run ended without an exception', false, e.stack || String(e));
} finally {
  await a.close();
  await b.close();
  await server.stop();
}
process.exit(summary() ? 0 : 1);
