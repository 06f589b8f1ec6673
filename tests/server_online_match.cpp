// The online match authority through its endpoints, in this process: who
// may act and when, quick matches and rooms, the clock, leaving, and a
// restart from the stored log.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "sqlite_storage.h"

#include "rules/text.h"
#include "server_online_fixture.h"

namespace online_test {
namespace {

using E = OnlineEndpoint;

// The empty subclasses only give the tests their own suite names; state, clock and helpers all
// come from OnlineFixture, built anew for each test.
class OnlineMatch : public OnlineFixture {};
class OnlineRoom : public OnlineFixture {};

// Plays until a move is awaited for which some piece is not legal; false if the match ended first.
bool until_illegal_piece_exists(OnlineFixture& f, const std::string& id, const std::vector<std::string>& players,
                                int& illegal) {
  // Each pass reads the view and, if it does not settle the question, performs one action. The cap
  // keeps a match that never gets there from looping forever, and running out of passes also
  // returns false.
  for (int i = 0; i < 5000; ++i) {
    json v = f.view(players[0], id);
    if (v["next"].is_null()) return false;
    if (v["next"]["action"] == "move") {
      // The view lists only the legal pieces, so the first of 0 to 3 missing from it is the
      // illegal one: with legal pieces 0 and 2, illegal becomes 1.
      std::set<int> legal(v["next"]["legal"].begin(), v["next"]["legal"].end());
      for (int p = 0; p < 4; ++p)
        if (!legal.count(p)) {
          illegal = p;
          return true;
        }
    }
    // Reached when a roll is awaited or when all four pieces are legal. Either way the player to
    // act answers, and the next pass looks at the new position.
    f.act(id, players);
  }
  return false;
}

// Takes a view, sends many requests that must be refused, and compares the view again at the end.
// The clock stands still throughout, so even a deadline in the view has no reason to differ.
TEST_F(OnlineMatch, RefusalsChangeNothingAndSayWhy) {
  const std::string id = two_seat();
  int illegal = -1;
  // Must stop the test on failure: illegal would still be -1, and the illegal-move row would then
  // send a number outside the piece range.
  ASSERT_TRUE(until_illegal_piece_exists(*this, id, {"alice", "bob"}, illegal));
  const json before = view("alice", id);
  // The number of the newest event. An action names it as seq to show which position it answers,
  // so a valid request here carries exactly this value.
  const int64_t last = before["last"];
  const int turn = before["next"]["seat"];
  // two_seat queues alice first, so seat 0 is alice and seat 1 is bob.
  const std::string mover = turn == 0 ? "alice" : "bob", other = turn == 0 ? "bob" : "alice";
  quick("carol", 2);  // carol waits in a lobby of her own
  const std::string big(5000, 'x');
  struct Case {
    const char* what;
    E endpoint;
    std::string body;
    int http;
    const char* code;
  };
  // Starts from the player's real credentials, registering the player on first use, then lays the
  // fields over them. Rows that need wrong or missing credentials build their JSON by hand
  // instead.
  auto body = [&](const std::string& p, json fields) {
    json r = who(p);
    r.update(fields);
    return r.dump();
  };
  // Most rows spoil one thing in an otherwise plausible request, so the code shows which check
  // refused it. If last is 12, seq 11 is stale and a wait after 17 is a bad request. Piece 4 can
  // never exist and gets 400, while a real piece that may not move now gets 409. "zed" never
  // passes through who, so that device stays unregistered.
  const Case cases[] = {
      {"out of turn", E::move, body(other, {{"match", id}, {"seq", last}, {"piece", 0}}), 409, "not_your_turn"},
      {"stale sequence", E::move, body(mover, {{"match", id}, {"seq", last - 1}, {"piece", 0}}), 409, "stale"},
      {"ahead of the log", E::wait, body(mover, {{"match", id}, {"after", last + 5}}), 400, "bad_request"},
      {"roll when a move is awaited", E::roll, body(mover, {{"match", id}, {"seq", last}, {"nonce", "n"}}), 409, "wrong_action"},
      {"illegal move", E::move, body(mover, {{"match", id}, {"seq", last}, {"piece", illegal}}), 409, "illegal_move"},
      {"piece out of range", E::move, body(mover, {{"match", id}, {"seq", last}, {"piece", 4}}), 400, "bad_request"},
      {"seq as text", E::move, body(mover, {{"match", id}, {"seq", std::to_string(last)}, {"piece", 0}}), 400, "bad_request"},
      {"huge number", E::move, body(mover, {{"match", id}, {"seq", 1e300}, {"piece", 0}}), 400, "bad_request"},
      {"huge integer", E::wait, body(mover, {{"match", id}, {"after", 18446744073709551615ull}}), 400, "bad_request"},
      {"unknown match", E::wait, body(mover, {{"match", "m0123456789abcdef"}, {"after", 0}}), 404, "unknown_match"},
      {"not a match id", E::wait, body(mover, {{"match", "../etc"}, {"after", 0}}), 404, "unknown_match"},
      {"someone else's match: wait", E::wait, body("carol", {{"match", id}, {"after", 0}}), 403, "not_yours"},
      {"someone else's match: move", E::move, body("carol", {{"match", id}, {"seq", last}, {"piece", 0}}), 403, "not_yours"},
      {"someone else's match: leave", E::leave, body("carol", {{"match", id}}), 403, "not_yours"},
      {"unknown room", E::room_join, body("dave", {{"code", "ZZZZZZ"}, {"name", "D"}, {"seed", "s"}}), 404, "unknown_room"},
      {"code with a 0", E::room_join, body("dave", {{"code", "AB0CDE"}, {"name", "D"}, {"seed", "s"}}), 404, "unknown_room"},
      {"wrong token", E::move, json{{"unique", mover}, {"token", "forged"}, {"match", id}, {"seq", last}, {"piece", 0}}.dump(), 403, "bad_token"},
      {"another player's token", E::move, json{{"unique", mover}, {"token", who(other)["token"]}, {"match", id}, {"seq", last}, {"piece", 0}}.dump(), 403, "bad_token"},
      {"unregistered device", E::wait, json{{"unique", "zed"}, {"token", "t"}, {"match", id}, {"after", 0}}.dump(), 401, "unregistered"},
      {"no token", E::wait, json{{"unique", mover}, {"match", id}, {"after", 0}}.dump(), 400, "bad_request"},
      {"malformed JSON", E::roll, "{\"unique\":", 400, "bad_request"},
      {"not an object", E::roll, "[1,2]", 400, "bad_request"},
      {"huge body", E::roll, body(mover, {{"match", id}, {"pad", big}}), 413, "too_large"},
      {"already in a match", E::room_create, body(mover, {{"name", "M"}, {"seed", "s"}}), 409, "already_in_match"},
      {"three seats", E::quick, body("erin", {{"seats", 3}, {"name", "E"}, {"seed", "s"}}), 400, "bad_request"},
      {"seed with a space", E::quick, body("erin", {{"seats", 2}, {"name", "E"}, {"seed", "a b"}}), 400, "bad_request"},
      {"control character in a name", E::quick, body("erin", {{"seats", 2}, {"name", "a\x01"}, {"seed", "s"}}), 400, "bad_request"},
  };
  for (const Case& c : cases) {
    // Puts the row's description into each failure message below; otherwise a failed row could not
    // be told from the others.
    SCOPED_TRACE(c.what);
    // call also demands an answer before handle returns, so the refused waits must be turned down
    // at once and not held open.
    Got g = call(c.endpoint, c.body);
    EXPECT_EQ(g.http, c.http) << g.body.dump();
    EXPECT_EQ(g.body["status"], 0);
    EXPECT_EQ(g.code(), c.code);
    EXPECT_FALSE(g.body.value("error", std::string()).empty());
  }
  EXPECT_EQ(view("alice", id), before);

  // The move itself goes through once, and the same request again is stale.
  const int legal = before["next"]["legal"][0];
  // Built once and sent twice, byte for byte, as a client repeating a request after a lost answer
  // would. The first success moves the log past last, which is what makes the second one stale.
  const std::string again = body(mover, {{"match", id}, {"seq", last}, {"piece", legal}});
  Got ok = call(E::move, again);
  ASSERT_EQ(ok.body["status"], 1) << ok.body.dump();
  EXPECT_EQ(ok.body["events"][0]["type"], "moved");
  EXPECT_EQ(ok.body["events"][0]["by"], "player");
  const json after = view("alice", id);
  Got replay = call(E::move, again);
  EXPECT_EQ(replay.code(), "stale");
  EXPECT_EQ(view("alice", id), after);
}

// The first two players share a lobby, and the test then moves the clock to the exact millisecond
// at which the computer takes the two empty seats.
TEST_F(OnlineMatch, QuickMatchSeatsInArrivalOrderAndTheComputerFillsAfterTheWait) {
  Got a = quick("alice", 4);
  Got b = quick("bob", 4);
  ASSERT_EQ(a.body["match"], b.body["match"]);
  EXPECT_EQ(a.body["slot"], 0);
  EXPECT_EQ(b.body["slot"], 1);
  const std::string id = a.body["match"];
  // Asking again is the same seat, not a second one.
  EXPECT_EQ(quick("alice", 4).body["slot"], 0);
  // The same player asking for another table size is refused rather than moved, since the seat in
  // the four-seat lobby is still held.
  EXPECT_EQ(quick("alice", 2).code(), "already_in_match");

  // With fill_ms at 5000, this stops at 4999 ms, where the lobby must still be open; the single
  // millisecond after it starts the match.
  advance(settings.fill_ms - 1);
  EXPECT_EQ(view("alice", id)["stage"], "lobby");
  advance(1);
  json v = view("alice", id);
  ASSERT_EQ(v["stage"], "playing");
  ASSERT_EQ(v["players"].size(), 4u);
  EXPECT_EQ(v["players"][0]["name"], "N-alice");
  EXPECT_EQ(v["players"][1]["name"], "N-bob");
  for (int s : {2, 3}) {
    EXPECT_TRUE(v["players"][s]["computer"]);
    EXPECT_EQ(v["players"][s]["name"], "Computer");
  }
  EXPECT_EQ(v["seat"], 0);
  auto parsed = rules::from_text(v["state"].get<std::string>());
  ASSERT_TRUE(parsed.ok);
  // The rules' own state must agree with the player list about who is a computer, because a client
  // reads both.
  EXPECT_TRUE(parsed.state.seats[2].computer && parsed.state.seats[3].computer && !parsed.state.seats[0].computer);

  // The next quick player starts a fresh lobby.
  EXPECT_NE(quick("carol", 4).body["match"], id);
}

// Follows one room from creation to start, with refusals checked at each stage, then a second room
// whose creator walks out.
TEST_F(OnlineRoom, ByCodeStartedByItsCreator) {
  Got c = call(E::room_create, "alice", {{"name", "Alice"}, {"seed", "sa"}});
  ASSERT_EQ(c.body["status"], 1);
  const std::string code = c.body["code"], id = c.body["match"];
  ASSERT_EQ(code.size(), 6u);
  // Codes are read out and typed by people, so the characters easily confused with one another
  // must not occur.
  for (char ch : code) EXPECT_EQ(std::string("0O1I").find(ch), std::string::npos) << code;
  // The creator is alone here, so the refusal is about the number of players and not about who
  // asks.
  EXPECT_EQ(call(E::room_start, "alice", {{"match", id}}).code(), "too_few");
  std::string lower = code;
  // Joining must ignore case: bob types the code in lower case and still lands in the same match.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
  Got j = call(E::room_join, "bob", {{"code", lower}, {"name", "Bob"}, {"seed", "sb"}});
  ASSERT_EQ(j.body["match"], id);
  EXPECT_EQ(j.body["slot"], 1);
  call(E::room_join, "carol", {{"code", code}, {"name", "Carol"}, {"seed", "sc"}});
  call(E::room_join, "dave", {{"code", code}, {"name", "Dave"}, {"seed", "sd"}});
  // Alice, bob, carol and dave fill all four slots, so a fifth player is turned away while the
  // room is still in its lobby.
  EXPECT_EQ(call(E::room_join, "erin", {{"code", code}, {"name", "Erin"}, {"seed", "se"}}).code(), "room_full");
  // Carol leaves the lobby: three remain, and the empty slot is no seat.
  EXPECT_EQ(call(E::leave, "carol", {{"match", id}}).body["status"], 1);
  // Three players are enough to start, so bob can only be refused for not being the creator.
  EXPECT_EQ(call(E::room_start, "bob", {{"match", id}}).code(), "not_creator");
  Got s = call(E::room_start, "alice", {{"match", id}});
  ASSERT_EQ(s.body["status"], 1) << s.body.dump();
  json v = view("dave", id);
  // Seats are numbered without the gap carol left: alice 0, bob 1, and dave, the fourth to arrive,
  // moves up to seat 2.
  ASSERT_EQ(v["players"].size(), 3u);
  EXPECT_EQ(v["players"][2]["name"], "Dave");
  EXPECT_EQ(v["seat"], 2);
  // The code is still recognised after the start, which is why the answer is "started" and not
  // "unknown_room".
  EXPECT_EQ(call(E::room_join, "erin", {{"code", code}, {"name", "Erin"}, {"seed", "se"}}).code(), "started");
  // A room whose creator leaves the lobby closes, and its seed is shown.
  Got c2 = call(E::room_create, "erin", {{"name", "Erin"}, {"seed", "se"}});
  // Carol may sit down again because she left the first room's lobby; otherwise this would be
  // refused as already in a match.
  call(E::room_join, "carol", {{"code", c2.body["code"]}, {"name", "Carol"}, {"seed", "sc"}});
  call(E::leave, "erin", {{"match", c2.body["match"]}});
  json ev = events("carol", c2.body["match"]);
  EXPECT_EQ(ev.back()["type"], "closed");
  // A seed is 32 bytes, written as 64 hex digits.
  EXPECT_EQ(ev.back()["seed"].get<std::string>().size(), 64u);
  // Closing the room also retires its code, so a late joiner gets the same answer as for a code
  // that never existed.
  EXPECT_EQ(call(E::room_join, "frank", {{"code", c2.body["code"]}, {"name", "F"}, {"seed", "sf"}}).code(), "unknown_room");
}

TEST_F(OnlineMatch, TheClockActsThreeTimesThenTheSeatIsAwayUntilItsPlayerActs) {
  const std::string id = two_seat();
  // Bob keeps a wait held, so only the clock makes Alice away.
  int64_t seen = view("alice", id)["last"];
  // Returns the first event after seen that carries "by", or null JSON if there is none. It reads
  // the events before moving seen to the end of the log; the other order would skip them all.
  auto first_auto = [&]() {
    json ev = events("bob", id, seen);
    seen = view("bob", id)["last"];
    for (const json& e : ev)
      if (e.contains("by")) return e;
    return json();
  };
  // One millisecond short of the turn's 1000: the log must not have grown. The next millisecond
  // makes the clock act.
  advance(settings.turn_ms - 1);
  EXPECT_EQ(view("alice", id)["last"], seen);
  advance(1);
  json e = first_auto();
  ASSERT_FALSE(e.is_null());
  EXPECT_EQ(e["type"], "rolled");
  EXPECT_EQ(e["by"], "clock");
  EXPECT_EQ(e["seat"], 0);
  // No player supplied a nonce, so the clock's roll uses the empty one, and the die can still be
  // derived and checked from the revealed seed.
  EXPECT_EQ(e["nonce"], "");
  // Let the clock play both seats until one has had three actions in a row.
  json away;
  // Each pass lets one more turn run out. The limit of 20 ends the loop if no seat is ever marked
  // away, and the assertion after it then fails.
  for (int i = 0; i < 20 && away.is_null(); ++i) {
    advance(settings.turn_ms);
    for (const json& x : events("alice", id, seen)) {
      if (x["type"] == "away" && away.is_null()) away = x;
    }
    seen = view("alice", id)["last"];
  }
  ASSERT_FALSE(away.is_null());
  const int seat = away["seat"];
  json v = view("alice", id);
  EXPECT_TRUE(v["players"][seat]["away"]);
  // Away, the seat is played at the computer's pace.
  if (v["next"]["seat"] == seat) {
    // Checked only when the away seat is the one to act, because the turn may just as well be with
    // the other player at this moment.
    EXPECT_TRUE(v["next"]["by_computer"]);
  }
  // Its player comes back with one request.
  const std::string p = seat == 0 ? "alice" : "bob";
  // Coming back is a request of its own: it needs no sequence number and works even when it is not
  // that player's turn.
  Got b = call(E::back, p, {{"match", id}});
  ASSERT_EQ(b.body["status"], 1);
  EXPECT_EQ(b.body["events"].back()["type"], "back");
  EXPECT_FALSE(view(p, id)["players"][seat]["away"]);
}

TEST_F(OnlineMatch, SilenceMarksASeatAwayButAHeldWaitIsPresence) {
  settings.turn_ms = 1'000'000;  // the clock never acts here
  // The service is built from settings in open, so the changed turn time needs a new one. A turn
  // of 1,000,000 ms lies far beyond the 10,000 ms this test moves the clock.
  open();
  const std::string id = two_seat();
  const int64_t last = view("bob", id)["last"];
  std::optional<ludo_server::Reply> held;
  // Goes to the service directly because call reports a failure when no answer comes at once, and
  // this wait is meant to stay open.
  service->handle(E::wait, [&] {
    json r = who("bob");
    r.update({{"match", id}, {"after", last}});
    return r.dump();
  }(), [&](ludo_server::Reply r) { held = r; });
  ASSERT_FALSE(held);
  // Four steps of 2500 ms make exactly away_ms of silence for alice. Bob's wait may stay open for
  // 3000 ms, so the step to 5000 is the latest to end it, leaving him silent for at most 5000 of
  // the 10,000 allowed.
  for (int i = 0; i < 4; ++i) advance(settings.away_ms / 4);
  // Bob re-waits as each held wait ends; Alice said nothing.
  json v = view("bob", id);
  EXPECT_TRUE(v["players"][0]["away"]);
  EXPECT_FALSE(v["players"][1]["away"]);
  // The held request must have been answered along the way, not forgotten.
  EXPECT_TRUE(held.has_value());
}

TEST_F(OnlineMatch, AHeldWaitReturnsAsSoonAsAnEventIsCommittedOrEmptyAfterItsTime) {
  const std::string id = two_seat();
  json v = view("alice", id);
  const int64_t last = v["last"];
  std::optional<ludo_server::Reply> got;
  json req = who("bob");
  req.update({{"match", id}, {"after", last}});
  service->handle(E::wait, req.dump(), [&](ludo_server::Reply r) { got = r; });
  ASSERT_FALSE(got);
  // No service threads run here, so the roll is committed and bob's waiting callback called before
  // this returns; the next line can check it without sleeping.
  call(E::roll, "alice", {{"match", id}, {"seq", last}, {"nonce", "n1"}});
  ASSERT_TRUE(got);
  json a = json::parse(got->body);
  EXPECT_EQ(a["events"][0]["seq"], last + 1);
  EXPECT_EQ(a["events"][0]["type"], "rolled");
  // The reply's last must be the newest event in the log. The next wait uses it as after, and a
  // wrong value would repeat events or miss some.
  EXPECT_EQ(a["last"], view("bob", id)["last"]);

  got.reset();
  req["after"] = a["last"];
  service->handle(E::wait, req.dump(), [&](ludo_server::Reply r) { got = r; });
  // Stops at 2999 of the 3000 ms a wait may last, moving the clock by hand and then ticking, which
  // is what advance does.
  now += settings.wait_ms - 1;
  service->tick();
  // (the clock may act for a seat in the meantime; then the wait ends with it)
  if (!got) {
    // Still open means nothing happened in the match, so the full 3000 ms must now end the wait.
    advance(1);
    ASSERT_TRUE(got);
  }
}

// One departure decides the whole match: the end event, the ratings and the leaderboard all follow
// from the single leave request.
TEST_F(OnlineMatch, LeavingATwoSeatMatchEndsItWithTheOtherPlayerWinning) {
  const std::string id = two_seat();
  Got g = call(E::leave, "bob", {{"match", id}});
  ASSERT_EQ(g.body["status"], 1);
  json over = g.body["events"].back();
  EXPECT_EQ(over["type"], "over");
  EXPECT_EQ(over["reason"], "left");
  // The order lists seats from first place to last: alice in seat 0 won, bob in seat 1 left.
  EXPECT_EQ(over["order"], json::array({0, 1}));
  EXPECT_EQ(over["seed"].get<std::string>().size(), 64u);
  // Both start at 1200, where each is expected to score one half, so the winner gains 16 points
  // and the loser gives up 16.
  EXPECT_EQ(call(E::rating, "alice", json::object()).body["rating"], 1216);
  EXPECT_EQ(call(E::rating, "bob", json::object()).body["rating"], 1184);
  EXPECT_EQ(call(E::rating, "alice", json::object()).body["wins"], 1);
  // The leaderboard's online list, credited by the server.
  ludo_server::SqliteStorage scores(dir.file("scores.db"));
  ludo_server::Config config;
  ludo_server::Protocol protocol(config, scores);
  // The leaderboard protocol runs on a score database of its own. The online part reaches it only
  // through this callback, which has to be set before the request below.
  protocol.set_online_list([&](const std::string& u, size_t top) { return service->online_list(u, top); });
  json lb = json::parse(protocol.handle(ludo_server::Endpoint::leaderboard, R"({"unique":"bob"})", "127.0.0.1").body);
  // The list holds its numbers as strings, so "1216" with quotes is part of what is compared.
  EXPECT_EQ(lb["msg"]["allonline"], json::parse(R"([{"name":"N-alice","rating":"1216","wins":"1","matches":"1"},
                                                    {"name":"N-bob","rating":"1184","wins":"0","matches":"1"}])"));
  // Bob ranks 2 because one rating, 1216, stands above his 1184.
  EXPECT_EQ(lb["msg"]["myrankonline"],
            json::parse(R"([{"name":"N-bob","rank":"2","rating":"1184","wins":"0","matches":"1"}])"));
  // Once out, both may play again.
  EXPECT_EQ(quick("bob", 2).body["status"], 1);
}

// Three people sit down here. When the first leaves, two remain, so the match goes on with the
// computer in the empty seat instead of ending as it does with two seats.
TEST_F(OnlineMatch, ALeaverOfAFourSeatMatchIsPlayedByTheComputerForGood) {
  Got c = call(E::room_create, "alice", {{"name", "A"}, {"seed", "sa"}});
  const std::string id = c.body["match"], code = c.body["code"];
  for (const char* p : {"bob", "carol"}) call(E::room_join, p, {{"code", code}, {"name", p}, {"seed", "s"}});
  call(E::room_start, "alice", {{"match", id}});
  Got g = call(E::leave, "alice", {{"match", id}});
  ASSERT_EQ(g.body["events"].back()["type"], "left");
  json v = view("bob", id);
  EXPECT_EQ(v["stage"], "playing");
  EXPECT_TRUE(v["players"][0]["left"]);
  // Alice left on her own turn. The turn stays with seat 0 and is not skipped; only the one who
  // plays it changes.
  EXPECT_EQ(v["next"]["seat"], 0);
  EXPECT_TRUE(v["next"]["by_computer"]);
  // The deadline is set anew at the computer's pace, 100 ms from now, instead of running out
  // alice's 1000 ms turn.
  EXPECT_EQ(v["next"]["deadline"], now + settings.computer_ms);
  advance(settings.computer_ms);
  EXPECT_EQ(events("bob", id, v["last"])[0]["by"], "computer");
  // The leaver may look but not act.
  v = view("alice", id);
  // The sequence number is current, so the refusal comes from having left and not from a stale
  // request.
  EXPECT_EQ(call(E::roll, "alice", {{"match", id}, {"seq", v["last"]}, {"nonce", "x"}}).code(), "left");
  // All people gone: the match ends.
  call(E::leave, "bob", {{"match", id}});
  // Carol was still playing against computer seats after bob went; her leaving takes the last
  // person away, and that ends the match.
  Got last = call(E::leave, "carol", {{"match", id}});
  EXPECT_EQ(last.body["events"].back()["reason"], "abandoned");
  // Leavers last, the last to leave placed highest among them.
  EXPECT_EQ(last.body["events"].back()["order"], json::array({2, 1, 0}));
}

// Shared by the SQLite and PostgreSQL tests. It works on the base fixture, whose virtual
// make_store decides which database open connects to again.
void restart_and_play_on(OnlineFixture& f) {
  const std::string id = f.two_seat();
  for (int i = 0; i < 40; ++i) f.act(id, {"alice", "bob"});
  // Leaves a second match open in its lobby, so the restart has to bring back both a match in play
  // and a room still waiting.
  f.call(E::room_create, "carol", {{"name", "C"}, {"seed", "sc"}});
  const json before = f.events("alice", id);
  const json view_before = f.view("alice", id);
  f.open();  // a new process on the same database
  EXPECT_EQ(f.events("alice", id), before);
  // The clock was not moved between the two views, so the restored view must match in full, with
  // any deadline in it.
  EXPECT_EQ(f.view("alice", id), view_before);
  // Carol's seat in the lobby must be known again after the restart, or she could sit in two
  // matches at once.
  EXPECT_EQ(f.call(E::room_create, "carol", {{"name", "C"}, {"seed", "sc"}}).code(), "already_in_match");
  int turns = 0;
  while (f.act(id, {"alice", "bob"}) && turns < 5000) ++turns;
  json v = f.view("alice", id);
  EXPECT_EQ(v["stage"], "done");
  // Played to its natural end, as opposed to the "left" and "abandoned" endings.
  EXPECT_EQ(v["reason"], "finished");
  // The rating is stored with the end, and read back after another start.
  f.open();
  // The first entry of the order is the winner's seat, used below to tell which of the two names
  // must have the win.
  const int first = v["order"][0];
  EXPECT_EQ(f.call(E::rating, first == 0 ? "alice" : "bob", json::object()).body["wins"], 1);
  EXPECT_EQ(f.call(E::rating, first == 0 ? "bob" : "alice", json::object()).body["matches"], 1);
}

TEST_F(OnlineMatch, ARestartReplaysEveryStoredMatchAndPlayGoesOn) { restart_and_play_on(*this); }

// A store whose next commit fails, as a full disk would.
class FailingStore : public on::MatchStore {
 public:
  // Takes ownership of the real store and passes everything through to it, except a commit made
  // while fail_next is set.
  explicit FailingStore(std::unique_ptr<on::MatchStore> inner) : inner_(std::move(inner)) {}
  bool fail_next = false;
  void commit(const on::Batch& b) override {
    // exchange clears the flag before throwing, so exactly one commit fails and a retry goes
    // through. The throw comes before the inner commit, so nothing of the batch reaches the
    // database.
    if (std::exchange(fail_next, false)) throw ludo_server::StorageError("disk full");
    inner_->commit(b);
  }
  std::vector<std::string> open_matches() override { return inner_->open_matches(); }
  std::optional<on::StoredMatch> load(const std::string& id) override { return inner_->load(id); }
  std::optional<on::Rating> rating(const std::string& p) override { return inner_->rating(p); }
  std::vector<on::Rating> top_ratings(size_t n) override { return inner_->top_ratings(n); }
  int64_t count_rated_above(int r) override { return inner_->count_rated_above(r); }

 private:
  std::unique_ptr<on::MatchStore> inner_;
};

class OnlineMatchStorage : public OnlineFixture {
 protected:
  // Points into the store owned by the fixture. open builds a new store and with it calls
  // make_store, which sets this pointer again; a copy kept across open would dangle.
  FailingStore* failing = nullptr;
  std::unique_ptr<on::MatchStore> make_store() override {
    auto s = std::make_unique<FailingStore>(OnlineFixture::make_store());
    failing = s.get();
    return s;
  }
};

TEST_F(OnlineMatchStorage, AnActionThatCannotBeStoredIsRefusedAndForgotten) {
  const std::string id = two_seat();
  // Plays at least ten actions, then goes on until a roll is awaited, so the failing request can
  // be a plain roll in the middle of a match.
  for (int i = 0; i < 10 || view("alice", id)["next"]["action"] != "roll"; ++i) act(id, {"alice", "bob"});
  const json before = view("alice", id);
  ASSERT_EQ(before["next"]["action"], "roll");
  const std::string p = before["next"]["seat"] == 0 ? "alice" : "bob";
  // Set only now, because each action above commits too and would have used up the one failure.
  failing->fail_next = true;
  Got g = call(E::roll, p, {{"match", id}, {"seq", before["last"]}, {"nonce", "x1"}});
  EXPECT_EQ(g.http, 503);
  EXPECT_EQ(g.code(), "storage");
  // The roll must be undone in memory as well: same state, same last. That is also why the retry
  // below may send the same sequence number and nonce.
  EXPECT_EQ(view("alice", id), before);
  Got again = call(E::roll, p, {{"match", id}, {"seq", before["last"]}, {"nonce", "x1"}});
  EXPECT_EQ(again.body["status"], 1) << again.body.dump();
}

// A store whose commits wait, while held, for the test to let them go: an
// action then is applied but not yet durable.
class GatedStore : public FailingStore {
 public:
  using FailingStore::FailingStore;
  // Reports its arrival before it waits, so the test can tell that a commit is at the gate. The
  // lock is dropped before the real commit, so hold and release are not blocked by the disk. When
  // the gate is open, the wait passes straight through.
  void commit(const on::Batch& b) override {
    std::unique_lock<std::mutex> l(mu_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(l, [this] { return !held_; });
    l.unlock();
    FailingStore::commit(b);
  }
  void hold() {
    std::lock_guard<std::mutex> l(mu_);
    held_ = true;
    // Earlier commits have left this true. Without the reset, wait_entered would return at once
    // for a commit that was over long ago.
    entered_ = false;
  }
  bool wait_entered() {
    std::unique_lock<std::mutex> l(mu_);
    // Returns false if no commit arrives within five seconds, so the test fails with a message
    // instead of hanging.
    return cv_.wait_for(l, std::chrono::seconds(5), [this] { return entered_; });
  }
  void release() {
    std::lock_guard<std::mutex> l(mu_);
    held_ = false;
    cv_.notify_all();
  }

 private:
  // Guards held_ and entered_. One condition variable carries both signals, arrival and release,
  // and each waiter checks its own flag.
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false, entered_ = false;
};

class OnlineMatchGated : public OnlineFixture {
 protected:
  // As with failing, a plain pointer to the store the fixture owns, set again by each make_store.
  GatedStore* gated = nullptr;
  std::unique_ptr<on::MatchStore> make_store() override {
    auto s = std::make_unique<GatedStore>(OnlineFixture::make_store());
    gated = s.get();
    return s;
  }
};

// A client that takes up its match again while an action is on its way to
// disk must get the state of the events it is told of, not one ahead: it
// would apply that action twice.
TEST_F(OnlineMatchGated, AViewShowsOnlyWhatIsDurable) {
  const std::string id = two_seat();
  for (int i = 0; i < 10 || view("alice", id)["next"]["action"] != "roll"; ++i) act(id, {"alice", "bob"});
  const json before = view("alice", id);
  const std::string p = before["next"]["seat"] == 0 ? "alice" : "bob";
  // Started only after the setup moves, which need their answers at once. From here the commit
  // must happen off this thread, since the test itself has to open the gate the commit waits at.
  service->start_threads();
  gated->hold();
  // The answer may arrive on a service thread, so the mutex guards answered and the condition
  // variable wakes the test.
  std::mutex mu;
  std::condition_variable cv;
  std::optional<ludo_server::Reply> answered;
  json req = who(p);
  req.update({{"match", id}, {"seq", before["last"]}, {"nonce", "gated"}});
  service->handle(OnlineEndpoint::roll, req.dump(), [&](ludo_server::Reply r) {
    std::lock_guard<std::mutex> l(mu);
    answered = std::move(r);
    cv.notify_all();
  });
  // Only once the commit has reached the gate is the roll applied but not yet stored. A view taken
  // earlier could pass simply because the roll had not happened yet.
  ASSERT_TRUE(gated->wait_entered()) << "the roll never reached the store";
  const json during = view("alice", id);
  EXPECT_EQ(during["state"], before["state"]) << "the view shows a roll not yet on disk";
  EXPECT_EQ(during["last"], before["last"]);
  // While a roll is on its way to disk nothing is awaited: naming the old action would invite a
  // second roll, and naming the next one would give away the result.
  EXPECT_TRUE(during["next"].is_null());
  gated->release();
  {
    std::unique_lock<std::mutex> l(mu);
    // The predicate also covers an answer that came before this wait began, when the notification
    // has already gone by.
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return answered.has_value(); }));
  }
  EXPECT_EQ(answered->http_status, 200);
  service->stop_threads();
  const json after = view("alice", id);
  EXPECT_NE(after["state"], before["state"]);
  // The view catches up once the roll is stored. Greater than, not one more, because a single roll
  // can bring further events with it.
  EXPECT_GT(after["last"].get<int>(), before["last"].get<int>());
}

TEST_F(OnlineMatch, RequestsAreLimitedPerDeviceAndPerAddressAndSayWhenToComeBack) {
  // The fixture turns the limits off with zero rates; here a device may make 2 requests in a burst
  // and an address 3. The clock never moves in this test, so nothing is refilled.
  settings.rate_per_device = 1;
  settings.burst_per_device = 2;
  settings.rate_per_address = 1;
  settings.burst_per_address = 3;
  open();
  auto ask = [&](const std::string& p, const std::string& peer) {
    std::optional<ludo_server::Reply> r;
    service->handle(E::rating, who(p).dump(), peer, [&](ludo_server::Reply x) { r = std::move(x); });
    return r.value();
  };
  EXPECT_EQ(ask("alice", "10.0.0.1").http_status, 200);
  EXPECT_EQ(ask("alice", "10.0.0.1").http_status, 200);
  // Alice's third request exceeds her burst of 2 but still counts against the address, which has
  // now used all 3. That is why carol, on her first request from there, is refused below.
  ludo_server::Reply device = ask("alice", "10.0.0.1");
  EXPECT_EQ(device.http_status, 429);
  EXPECT_GE(device.retry_after, 1);
  EXPECT_EQ(json::parse(device.body)["code"], "rate_limited");
  // Another device from elsewhere is not held back by alice's bucket...
  EXPECT_EQ(ask("bob", "10.0.0.2").http_status, 200);
  // ...but the address alice's requests came from has spent its own.
  ludo_server::Reply address = ask("carol", "10.0.0.1");
  EXPECT_EQ(address.http_status, 429);
  // Both limits answer 429, so the text has to say that it was the address and not carol's own
  // device that ran out.
  EXPECT_NE(json::parse(address.body)["error"].get<std::string>().find("address"), std::string::npos);
}

// Runs over real HTTP, with a server that was given a score store but no online service.
TEST(OnlineMatchHttp, TheEndpointsAnswerOnlyPostAndSayWhenOnlineIsOff) {
  server_test::TempDir dir;
  server_test::LiveServer live(std::make_unique<ludo_server::SqliteStorage>(dir.file("s.db")));
  httplib::Client c = live.client();
  auto get = c.Get("/online/wait");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  // The body has all the fields a quick match needs, so the 503 can only mean that online play is
  // off, not that the request was malformed.
  server_test::Answer a = live.post("/online/quick", R"({"unique":"a","token":"t","seats":2,"name":"A","seed":"s"})");
  EXPECT_EQ(a.http, 503);
  EXPECT_EQ(a.status(), 0);
}

class OnlineMatchOnPostgres : public OnlineFixture {
 protected:
  std::string url;
  // A skip returns before the base SetUp runs, so no store is opened without a database. The url
  // has to be filled in first because the base SetUp calls open, and through it make_store.
  void SetUp() override {
    server_test::PgCluster& pg = server_test::PgCluster::shared();
    if (!pg.why_not().empty()) GTEST_SKIP() << "PostgreSQL cannot run here: " << pg.why_not();
    url = pg.create_database();
    if (url.empty()) GTEST_SKIP() << "no database";
    OnlineFixture::SetUp();
  }
  // Each call connects to the same database, so a second open sees what the first service stored,
  // as a restart would.
  std::unique_ptr<on::MatchStore> make_store() override { return std::make_unique<on::PgMatchStore>(url); }
};

// The same steps as the SQLite test, so both stores are held to one behaviour.
TEST_F(OnlineMatchOnPostgres, ARestartReplaysEveryStoredMatchAndPlayGoesOn) { restart_and_play_on(*this); }

}  // namespace
}  // namespace online_test
