/*
 * Turns the service's JSON into typed events, answers, match views and refusals, and rejects a
 * body as soon as one field it reads is missing, mistyped or out of range. Small readers fetch one
 * field each and throw Bad with the key's name; the event, `next` and whole-body readers are built
 * from them. guarded() wraps each public parser and turns a throw into text, with empty text
 * meaning success. Answers and match views are built in a local and moved out last, so a rejected
 * body leaves the caller's object as it was.
 */
#include "online/online_events.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace online {

namespace {

using nlohmann::json;

// Thrown inside the readers only; every public reader turns it into text.
struct Bad : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A key holding null counts as present, which lets next_of() tell "nothing is due" from a missing
// field. The result points into o, so the parsed document must stay alive while it is used.
const json& need(const json& o, const char* key) {
  if (!o.is_object()) throw Bad("not an object");
  auto it = o.find(key);
  if (it == o.end()) throw Bad(std::string("'") + key + "' is missing");
  return *it;
}

int64_t as_int64(const json& v, const char* key) {
  // 1.0 is refused too, since nlohmann stores a number written with a fraction as floating point.
  if (!v.is_number_integer()) throw Bad(std::string("'") + key + "' is not a whole number");
  return v.get<int64_t>();
}

int64_t big(const json& o, const char* key) { return as_int64(need(o, key), key); }

int small(const json& o, const char* key, int lo, int hi) {
  int64_t v = big(o, key);
  // Compared while still 64 bits wide: narrowed first, 4294967297 would pass as 1.
  if (v < lo || v > hi) throw Bad(std::string("'") + key + "' is out of range: " + std::to_string(v));
  return static_cast<int>(v);
}

int seat_of(const json& o) { return small(o, "seat", 0, 3); }

std::string text(const json& o, const char* key) {
  const json& v = need(o, key);
  if (!v.is_string()) throw Bad(std::string("'") + key + "' is not text");
  return v.get<std::string>();
}

std::string text_or(const json& o, const char* key) {
  // Only a missing key reads as empty; one that is there with another type, null included, still
  // throws.
  if (!o.contains(key)) return {};
  return text(o, key);
}

bool flag(const json& o, const char* key) {
  const json& v = need(o, key);
  if (!v.is_boolean()) throw Bad(std::string("'") + key + "' is not true or false");
  return v.get<bool>();
}

const json& array(const json& o, const char* key) {
  const json& v = need(o, key);
  if (!v.is_array()) throw Bad(std::string("'") + key + "' is not a list");
  return v;
}

std::vector<int> seat_list(const json& o, const char* key) {
  std::vector<int> out;
  for (const json& v : array(o, key)) {
    int64_t s = as_int64(v, key);
    if (s < 0 || s > 3) throw Bad(std::string("'") + key + "' holds a seat out of range");
    out.push_back(static_cast<int>(s));
  }
  return out;
}

json parse_object(const std::string& body) {
  // Without exceptions a syntax error comes back as a discarded value, which is then reported in
  // this reader's own short words.
  json j = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) throw Bad("not JSON");
  if (!j.is_object()) throw Bad("not a JSON object");
  return j;
}

EventBody event_body(const json& e, const std::string& type) {
  if (type == "created") {
    Created c;
    c.kind = text(e, "kind");
    c.seats = small(e, "seats", 2, 4);
    c.code = text_or(e, "code");
    c.commitment = text(e, "commitment");
    return c;
  }
  if (type == "joined") return Joined{small(e, "slot", 0, 3), text(e, "name"), text(e, "seed")};
  if (type == "unjoined") return Unjoined{small(e, "slot", 0, 3)};
  if (type == "closed") return Closed{text_or(e, "seed")};
  if (type == "started") {
    Started s;
    for (const json& r : array(e, "seats")) {
      StartedSeat x;
      x.seat = seat_of(r);
      // Unlike in `joined`, -1 is allowed, for a seat that was not filled from a lobby slot.
      x.slot = small(r, "slot", -1, 3);
      x.name = text(r, "name");
      x.computer = flag(r, "computer");
      x.colour = text(r, "colour");
      x.seed = text(r, "seed");
      // Each entry's seat must equal its position, so the third has to say 2. This rules out gaps
      // and duplicates and lets the list be indexed by seat.
      if (x.seat != static_cast<int>(s.seats.size())) throw Bad("'seats' out of order");
      s.seats.push_back(std::move(x));
    }
    if (s.seats.size() < 2) throw Bad("'seats' has fewer than two");
    s.seeds_digest = text(e, "seeds_digest");
    s.state = text(e, "state");
    return s;
  }
  if (type == "rolled") {
    Rolled r;
    r.seat = seat_of(e);
    r.value = small(e, "value", 1, 6);
    r.index = big(e, "index");
    // Read with big() because small() returns an int, which cannot hold the upper half of the
    // range allowed here, 0 to 4294967295.
    if (r.index < 0 || r.index > std::numeric_limits<uint32_t>::max()) throw Bad("'index' is out of range");
    r.nonce = text(e, "nonce");
    r.by = text(e, "by");
    return r;
  }
  if (type == "forfeit") return Forfeit{seat_of(e)};
  if (type == "no_move") return NoMove{seat_of(e)};
  if (type == "moved") {
    Moved m;
    m.seat = seat_of(e);
    m.piece = small(e, "piece", 0, 3);
    m.from = small(e, "from", 0, 57);
    m.to = small(e, "to", 0, 57);
    m.by = text_or(e, "by");
    return m;
  }
  if (type == "captured") {
    Captured c;
    c.seat = seat_of(e);
    for (const json& v : array(e, "victims")) c.victims.push_back({seat_of(v), small(v, "piece", 0, 3), small(v, "from", 0, 57)});
    return c;
  }
  if (type == "piece_home") return PieceHome{seat_of(e), small(e, "piece", 0, 3)};
  if (type == "seat_finished") return SeatFinished{seat_of(e), small(e, "place", 0, 4)};
  if (type == "extra_roll") return ExtraRoll{seat_of(e), text(e, "why")};
  if (type == "turn") return Turn{seat_of(e)};
  if (type == "away") return Away{seat_of(e)};
  if (type == "back") return Back{seat_of(e)};
  if (type == "left") return Left{seat_of(e)};
  if (type == "over") {
    Over o;
    o.reason = text(e, "reason");
    o.order = seat_list(e, "order");
    o.state = text(e, "state");
    o.seed = text(e, "seed");
    return o;
  }
  // One unknown type fails the entire answer. Skipping just that event would leave a hole in the
  // numbering, and the client applies events strictly one number after another.
  throw Bad("unknown event type '" + type + "'");
}

Event event_of(const json& e) {
  Event out;
  out.seq = big(e, "seq");
  out.at = big(e, "at");
  out.body = event_body(e, text(e, "type"));
  return out;
}

std::optional<Next> next_of(const json& o) {
  const json& n = need(o, "next");
  // Null is the service's way of saying that no action is awaited; leaving the key out is an
  // error.
  if (n.is_null()) return std::nullopt;
  if (!n.is_object()) throw Bad("'next' is not an object");
  Next x;
  x.seat = seat_of(n);
  std::string action = text(n, "action");
  if (action == "roll") {
    x.action = Next::Action::Roll;
  } else if (action == "move") {
    x.action = Next::Action::Move;
    // The die and the legal pieces are read only for a move, so a roll is accepted without them.
    x.die = small(n, "die", 1, 6);
    for (const json& p : array(n, "legal")) {
      int64_t v = as_int64(p, "legal");
      if (v < 0 || v > 3) throw Bad("'legal' holds a piece out of range");
      x.legal.push_back(static_cast<int>(v));
    }
  } else {
    throw Bad("'action' is neither roll nor move");
  }
  x.deadline = big(n, "deadline");
  x.by_computer = flag(n, "by_computer");
  return x;
}

// Also catches what nlohmann itself throws; anything else, such as running out of memory, passes
// through. Since empty text means success, a Bad must never be thrown with an empty message.
template <class F>
std::string guarded(F&& f) {
  try {
    f();
    return {};
  } catch (const Bad& b) {
    return b.what();
  } catch (const json::exception& e) {
    return e.what();
  }
}

}  // namespace

// The table is indexed by the variant's index, so its names must stand in the order of EventBody's
// alternatives. The static_assert notices a missing or extra name but not two that are swapped.
const char* type_name(const EventBody& body) {
  static const char* const names[] = {"created",  "joined", "unjoined", "closed",        "started",    "rolled",
                                      "forfeit",  "no_move", "moved",   "captured",      "piece_home", "seat_finished",
                                      "extra_roll", "turn",  "away",    "back",          "left",       "over"};
  static_assert(std::size(names) == std::variant_size_v<EventBody>);
  return names[body.index()];
}

std::string parse_answer(const std::string& body, Answer* out) {
  return guarded([&] {
    json j = parse_object(body);
    // An answer must carry status 1 and a refusal status 0, so no body can be read as both.
    if (big(j, "status") != 1) throw Bad("'status' is not 1");
    Answer a;
    a.match = text(j, "match");
    a.stage = text(j, "stage");
    if (a.stage != "lobby" && a.stage != "playing" && a.stage != "done") throw Bad("unknown stage '" + a.stage + "'");
    a.code = text_or(j, "code");
    a.slot = small(j, "slot", -1, 3);
    a.seat = small(j, "seat", -1, 3);
    for (const json& e : array(j, "events")) a.events.push_back(event_of(e));
    a.last = big(j, "last");
    const json& more = need(j, "more");
    if (!more.is_boolean()) throw Bad("'more' is not true or false");
    a.more = more.get<bool>();
    a.next = next_of(j);
    // From here on the events are checked as a list: numbered without gaps, ending at `last` and
    // starting at 1 or above. Events 4, 5, 6 with `last` 6 pass, while 4, 6 do not. An empty list
    // passes with any `last`, as when a wait ends without news.
    for (size_t i = 1; i < a.events.size(); ++i)
      if (a.events[i].seq != a.events[i - 1].seq + 1)
        throw Bad("events " + std::to_string(a.events[i - 1].seq) + " and " + std::to_string(a.events[i].seq) +
                  " leave a gap");
    if (!a.events.empty() && a.events.back().seq != a.last) throw Bad("'last' is not the last event");
    if (!a.events.empty() && a.events.front().seq < 1) throw Bad("an event numbered below 1");
    *out = std::move(a);
  });
}

std::string parse_match_view(const std::string& body, MatchView* out) {
  return guarded([&] {
    json j = parse_object(body);
    if (big(j, "status") != 1) throw Bad("'status' is not 1");
    MatchView v;
    v.match = text(j, "match");
    v.kind = text(j, "kind");
    v.stage = text(j, "stage");
    v.seats = small(j, "seats", 2, 4);
    v.code = text_or(j, "code");
    v.commitment = text(j, "commitment");
    // The lobby, fill time, players and state may each be absent at any stage, but must be well
    // formed when present.
    if (j.contains("lobby"))
      for (const json& r : array(j, "lobby")) v.lobby.push_back({small(r, "slot", 0, 3), text(r, "name")});
    if (j.contains("fill_at")) v.fill_at = big(j, "fill_at");
    if (j.contains("players"))
      for (const json& r : array(j, "players"))
        v.players.push_back({seat_of(r), text(r, "name"), text(r, "colour"), flag(r, "computer"),
                             flag(r, "away"), flag(r, "left")});
    if (j.contains("state")) v.state = text(j, "state");
    // A finished match has to bring its reason, order and seed; at other stages they are not read,
    // even if sent.
    if (v.stage == "done") {
      v.reason = text(j, "reason");
      v.order = seat_list(j, "order");
      v.seed = text(j, "seed");
    }
    v.last = big(j, "last");
    v.next = next_of(j);
    v.slot = small(j, "slot", -1, 3);
    v.seat = small(j, "seat", -1, 3);
    *out = std::move(v);
  });
}

std::string parse_refusal(const std::string& body, Refusal* out) {
  // Writes straight into *out: if `error` is present but not text, `code` has already been set.
  // The caller must therefore test the returned text before using *out, as send() does.
  return guarded([&] {
    json j = parse_object(body);
    if (big(j, "status") != 0) throw Bad("'status' is not 0");
    out->code = text(j, "code");
    out->error = text_or(j, "error");
  });
}

}  // namespace online
