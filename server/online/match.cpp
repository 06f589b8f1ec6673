/*
 * Runs one match as a state machine fed with JSON inputs. apply() checks an input against the
 * stage, changes the slots, seats or rules state, and appends the events that follow from it.
 * Times, seeds and nonces arrive inside the inputs; no code here reads a clock. check_play() and
 * due() change nothing: one says why a player's action is refused, the other builds the input that
 * the clock calls for, to be handed to apply(). view() describes the match up to a committed event
 * number, which may lag behind the events held here.
 */
#include "online/match.h"

#include <algorithm>

#include "online/event_json.h"
#include "rules/computer.h"
#include "rules/moves.h"
#include "rules/text.h"

namespace ludo_server::online {

namespace {

const char* const kComputerName = "Computer";

// False when the field is missing or the library cannot convert it, so a malformed input is
// refused instead of throwing. `out` then keeps its value, which lets callers preset a default.
template <class T>
bool get(const json& in, const char* key, T& out) {
  auto it = in.find(key);
  if (it == in.end()) return false;
  try {
    out = it->get<T>();
  } catch (const json::exception&) {
    return false;
  }
  return true;
}

}  // namespace

const char* kind_name(Kind k) { return k == Kind::Quick ? "quick" : "room"; }
const char* stage_name(Stage s) {
  switch (s) {
    case Stage::Lobby: return "lobby";
    case Stage::Playing: return "playing";
    case Stage::Done: return "done";
  }
  return "?";
}

// Starts an event and returns it for the caller to fill in. The reference serves only until the
// next push(), which writes this event out and reuses the same object.
ojson& Match::push(const char* type) {
  close_event();
  building_ = ojson{{"seq", last_seq() + 1}, {"at", at_}, {"type", type}};
  open_ = true;
  return building_;
}

// Turns the open event into its final text; fields added later would be lost. Does nothing when no
// event is open, so apply() can call it whatever the input did.
void Match::close_event() {
  if (!open_) return;
  events_.push_back(building_.dump(-1, ' ', true));
  events_.back().shrink_to_fit();
  open_ = false;
}

int Match::slot_of(const std::string& player) const {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i] && slots_[i]->id == player) return static_cast<int>(i);
  return -1;
}

// Computer seats are passed over because they have no player id: an empty `player` would otherwise
// match one.
int Match::seat_of(const std::string& player) const {
  for (size_t i = 0; i < seats_.size(); ++i)
    if (!seats_[i].computer && seats_[i].player.id == player) return static_cast<int>(i);
  return -1;
}

int Match::free_slot() const {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (!slots_[i]) return static_cast<int>(i);
  return -1;
}

bool Match::apply(const json& in) {
  if (!in.is_object()) return false;
  std::string k;
  if (!get(in, "k", k) || !get(in, "at", at_)) return false;
  bool ok = false;
  // `inputs_` counts accepted inputs only, so a second create is refused but a failed one may be
  // followed by another.
  if (k == "create" && inputs_ == 0) {
    std::string kind, seed;
    if (!get(in, "kind", kind) || !get(in, "seats", capacity_) || !get(in, "seed", seed)) return false;
    auto s = seed_from_hex(seed);
    if (!s || (kind != "quick" && kind != "room") || capacity_ < 2 || capacity_ > 4) return false;
    kind_ = kind == "quick" ? Kind::Quick : Kind::Room;
    get(in, "code", code_);
    seed_ = *s;
    created_at_ = at_;
    slots_.assign(static_cast<size_t>(capacity_), std::nullopt);
    ojson& e = push("created");
    e["kind"] = kind;
    e["seats"] = capacity_;
    if (kind_ == Kind::Room) e["code"] = code_;
    // The commitment is published before any player's seed has come in, and the seed itself only
    // in finish(), so the dice can be checked afterwards.
    e["commitment"] = to_hex(commitment(seed_));
    ok = true;
  } else if (inputs_ == 0) {
    return false;
  } else if (stage_ == Stage::Lobby && k == "join") {
    int slot = -1;
    Player p;
    if (!get(in, "slot", slot) || !get(in, "player", p.id) || !get(in, "name", p.name) || !get(in, "seed", p.seed))
      return false;
    // A slot holds one player and a player holds one slot; a join that breaks either is refused
    // before an event is made.
    if (slot < 0 || slot >= capacity_ || slots_[static_cast<size_t>(slot)] || slot_of(p.id) >= 0) return false;
    ojson& e = push("joined");
    e["slot"] = slot;
    e["name"] = p.name;
    e["seed"] = p.seed;
    slots_[static_cast<size_t>(slot)] = std::move(p);
    ok = true;
  } else if (stage_ == Stage::Lobby && k == "unjoin") {
    int slot = -1;
    if (!get(in, "slot", slot) || slot < 0 || slot >= capacity_ || !slots_[static_cast<size_t>(slot)]) return false;
    slots_[static_cast<size_t>(slot)].reset();
    push("unjoined")["slot"] = slot;
    ok = true;
  } else if (stage_ == Stage::Lobby && k == "start") {
    int joined = 0;
    for (auto& s : slots_) joined += s ? 1 : 0;
    // A quick match can start with one player since start() gives the empty slots to the computer.
    // A room drops its empty slots, so it needs two players to have a game.
    if (joined < (kind_ == Kind::Quick ? 1 : 2)) return false;
    start();
    ok = true;
  } else if (stage_ == Stage::Lobby && k == "close") {
    finish("closed");
    ok = true;
  } else if (stage_ == Stage::Playing && (k == "roll" || k == "move")) {
    ok = play(in, k == "roll");
  } else if (stage_ == Stage::Playing && (k == "away" || k == "back" || k == "leave")) {
    int seat = -1;
    if (!get(in, "seat", seat) || seat < 0 || seat >= static_cast<int>(seats_.size())) return false;
    SeatInfo& s = seats_[static_cast<size_t>(seat)];
    if (s.computer || s.left) return false;
    if (k == "away") {
      // Repeating a state the seat is already in is refused, so it adds no event.
      if (s.away) return false;
      s.away = true;
      push("away")["seat"] = seat;
    } else if (k == "back") {
      if (!s.away) return false;
      s.away = false;
      // The count starts afresh, or the next action taken by the clock could send the seat
      // straight back to away.
      s.autos = 0;
      push("back")["seat"] = seat;
    } else {
      s.left = true;
      s.away = false;
      // The order of leaving decides the last places in final_order().
      left_order_.push_back(seat);
      push("left")["seat"] = seat;
      int humans = 0;
      for (const SeatInfo& o : seats_) humans += (!o.computer && !o.left) ? 1 : 0;
      // With two seats, leaving before finishing ends the match at once. A larger match goes on
      // while a human remains: if one of three humans leaves, two are left and play continues.
      if (seats_.size() == 2 && !state_.seats[static_cast<size_t>(seat)].finished) finish("left");
      else if (humans == 0) finish("abandoned");
    }
    // A change to the seat on turn restarts its time from this input. The stage is tested again
    // because leaving may just have ended the match.
    if (stage_ == Stage::Playing && seat == state_.turn) clock_since_ = at_;
    ok = true;
  }
  close_event();
  if (ok) {
    ++inputs_;
    // One snapshot per accepted input, under the number of its last event, so that view() can go
    // back to the state that is committed.
    states_.emplace_back(last_seq(), state_);
  }
  return ok;
}

void Match::start() {
  std::vector<SeatInfo> seats;
  for (size_t i = 0; i < slots_.size(); ++i) {
    SeatInfo s;
    if (slots_[i]) {
      s.player = *slots_[i];
      s.slot = static_cast<int>(i);
    } else if (kind_ == Kind::Quick) {
      s.computer = true;
      s.player.name = kComputerName;
    } else {
      // Empty room slots get no seat, so seat numbers can differ from slot numbers: players in
      // slots 0 and 3 become seats 0 and 1.
      continue;
    }
    seats.push_back(std::move(s));
  }
  seats_ = std::move(seats);
  state_ = rules::local_match(static_cast<int>(seats_.size()));
  std::vector<std::string> client_seeds;
  for (size_t i = 0; i < seats_.size(); ++i) {
    state_.seats[i].computer = seats_[i].computer;
    client_seeds.push_back(seats_[i].player.seed);
  }
  // Taken over the seeds in seat order once the seats are settled; every roll of the match is
  // derived with this digest.
  seeds_digest_ = seeds_digest(client_seeds);
  stage_ = Stage::Playing;
  ojson& e = push("started");
  ojson list = ojson::array();
  for (size_t i = 0; i < seats_.size(); ++i) {
    const SeatInfo& s = seats_[i];
    list.push_back(ojson{{"seat", i},
                         {"slot", s.slot},
                         {"name", s.player.name},
                         {"computer", s.computer},
                         {"colour", rules::colour_name(state_.colour(static_cast<int>(i)))},
                         {"seed", s.player.seed}});
  }
  e["seats"] = std::move(list);
  e["seeds_digest"] = to_hex(seeds_digest_);
  e["state"] = rules::to_text(state_);
  clock_since_ = at_;
}

bool Match::play(const json& in, bool roll) {
  int seat = -1;
  std::string by;
  if (!get(in, "seat", seat) || !get(in, "by", by) || seat != state_.turn) return false;
  if (by != "player" && by != "clock" && by != "computer") return false;
  SeatInfo& s = seats_[static_cast<size_t>(seat)];
  rules::Events ev;
  // The rules act on a copy, so a refused roll or move leaves the match as it was.
  rules::MatchState next = state_;
  std::string nonce;
  int piece = -1;
  int value = 0;
  if (roll) {
    if (!get(in, "nonce", nonce)) return false;
    // `rolls_` moves on only after the rules accept the roll, so a refused one does not use up an
    // index.
    value = derive_roll(seed_, seeds_digest_, rolls_, nonce);
    if (rules::roll(next, value, ev) != rules::Result::Ok) return false;
  } else {
    if (!get(in, "piece", piece) || rules::move(next, piece, ev) != rules::Result::Ok) return false;
  }
  // Acting in person ends being away. The "back" event comes before the events of the action
  // itself, and only once the rules have accepted it.
  if (by == "player" && s.away) {
    s.away = false;
    push("back")["seat"] = seat;
  }
  state_ = next;
  bool first = true;
  for (const rules::Event& e : ev) {
    // finish() writes the end of the match itself, with the reason, the order and the seed.
    if (e.kind == rules::EventKind::MatchOver) continue;
    ojson& out = push(event_type(e.kind));
    add_event_fields(out, e);
    // Only the first event says who acted and, for a roll, with which index and nonce; the others
    // are consequences of the same action.
    if (first) {
      if (roll) {
        out["index"] = rolls_;
        out["nonce"] = nonce;
      }
      out["by"] = by;
      first = false;
    }
  }
  if (roll) {
    ++rolls_;
    roll_values_.push_back(static_cast<uint8_t>(value));
  }
  if (by == "clock") {
    // Counts actions, not turns: with a limit of 2, a roll and a move both made by the clock are
    // enough. Actions by the computer leave the count alone.
    if (++s.autos >= settings_.autos_for_away && !s.away) {
      s.away = true;
      push("away")["seat"] = seat;
    }
  } else if (by == "player") {
    s.autos = 0;
  }
  if (state_.phase == rules::Phase::Over) finish("finished");
  else clock_since_ = at_;
  return true;
}

// Finished seats come first in the rules' order, then those still playing by seat number, then
// leavers, the last to leave placed highest. With four seats, if seat 2 finished and seat 0 left
// before seat 3, the order is 2, 1, 3, 0. A seat that finished and then left keeps its place.
std::vector<int> Match::final_order() const {
  std::vector<int> order;
  for (int i = 0; i < state_.finished_count; ++i) order.push_back(state_.order[static_cast<size_t>(i)]);
  auto placed = [&](int seat) { return std::find(order.begin(), order.end(), seat) != order.end(); };
  for (int i = 0; i < static_cast<int>(seats_.size()); ++i)
    if (!placed(i) && !seats_[static_cast<size_t>(i)].left) order.push_back(i);
  for (auto it = left_order_.rbegin(); it != left_order_.rend(); ++it)
    if (!placed(*it)) order.push_back(*it);
  return order;
}

void Match::finish(const char* reason) {
  // Read before the stage changes: it tells a match that was played from a lobby that was closed,
  // which has no order or state to report.
  const bool played = stage_ == Stage::Playing;
  stage_ = Stage::Done;
  end_reason_ = reason;
  done_at_ = at_;
  ojson& e = push(played ? "over" : "closed");
  if (played) {
    e["reason"] = reason;
    e["order"] = final_order();
    e["state"] = rules::to_text(state_);
  }
  e["seed"] = to_hex(seed_);
}

// Returns nothing when the action may go ahead; whether the piece can move is left to the rules in
// play().
std::optional<Refusal> Match::check_play(int seat, int64_t seq, bool roll) const {
  if (stage_ == Stage::Lobby) return Refusal{409, "not_started", "the match has not started"};
  if (stage_ == Stage::Done) return Refusal{409, "over", "the match is over"};
  if (seat < 0 || seat >= static_cast<int>(seats_.size())) return Refusal{403, "not_yours", "you hold no seat in this match"};
  if (seats_[static_cast<size_t>(seat)].left) return Refusal{409, "left", "you left this match"};
  // Checked before the turn, so a client that is behind, or repeats an answered request, is told
  // to catch up rather than that it is not its turn.
  if (seq != last_seq())
    return Refusal{409, "stale", "the match moved on: answer event " + std::to_string(last_seq())};
  if (seat != state_.turn) return Refusal{409, "not_your_turn", "it is seat " + std::to_string(state_.turn) + "'s turn"};
  const bool awaiting_roll = state_.phase == rules::Phase::AwaitingRoll;
  if (roll && !awaiting_roll) return Refusal{409, "wrong_action", "a move is awaited, not a roll"};
  if (!roll && awaiting_roll) return Refusal{409, "wrong_action", "a roll is awaited, not a move"};
  return std::nullopt;
}

// Zero means that no clock runs: a room's lobby waits for as long as it takes, and a finished
// match needs nothing more.
int64_t Match::next_deadline() const {
  if (stage_ == Stage::Lobby) return kind_ == Kind::Quick ? created_at_ + settings_.fill_ms : 0;
  if (stage_ != Stage::Playing) return 0;
  const SeatInfo& s = seats_[state_.turn];
  return clock_since_ + (s.by_computer() ? settings_.computer_ms : settings_.turn_ms);
}

// Gives at most one input per call. It is stamped with `now`, not the missed deadline, so after a
// late tick the next action still gets its full time.
std::optional<json> Match::due(int64_t now) const {
  const int64_t deadline = next_deadline();
  if (deadline == 0 || now < deadline) return std::nullopt;
  if (stage_ == Stage::Lobby) return json{{"k", "start"}, {"at", now}};
  const int seat = state_.turn;
  const char* by = seats_[static_cast<size_t>(seat)].by_computer() ? "computer" : "clock";
  if (state_.phase == rules::Phase::AwaitingRoll)
    return json{{"k", "roll"}, {"at", now}, {"seat", seat}, {"nonce", ""}, {"by", by}};
  // The same choice of piece serves a computer seat and a player whose time ran out.
  return json{{"k", "move"}, {"at", now}, {"seat", seat}, {"piece", rules::choose(state_, state_.die)}, {"by", by}};
}

ojson Match::next_json() const {
  if (stage_ != Stage::Playing) return nullptr;
  const bool roll = state_.phase == rules::Phase::AwaitingRoll;
  ojson n{{"seat", state_.turn}, {"action", roll ? "roll" : "move"}};
  if (!roll) {
    ojson legal = ojson::array();
    // Bit p stands for piece p: a mask of binary 0101 lists pieces 0 and 2.
    const uint8_t mask = rules::legal_moves(state_);
    for (int p = 0; p < rules::kPieces; ++p)
      if (mask >> p & 1u) legal.push_back(p);
    n["die"] = state_.die;
    n["legal"] = std::move(legal);
  }
  n["deadline"] = next_deadline();
  n["by_computer"] = seats_[state_.turn].by_computer();
  return n;
}

// Keeps the newest snapshot at or below `seq`, which view() still needs, and drops those before
// it. With snapshots at 3, 5 and 9 and `seq` 6, only 3 goes.
void Match::durable_to(int64_t seq) {
  while (states_.size() >= 2 && states_[1].first <= seq) states_.pop_front();
}

ojson Match::view(int64_t committed) const {
  // An end not yet durable is not shown: the match is still as it was.
  Stage shown = stage_;
  // Without seats the match never started, so it was a lobby that closed.
  if (stage_ == Stage::Done && committed < last_seq()) shown = seats_.empty() ? Stage::Lobby : Stage::Playing;
  ojson v{{"match", id_}, {"kind", kind_name(kind_)}, {"stage", stage_name(shown)}, {"seats", capacity_}};
  if (kind_ == Kind::Room) v["code"] = code_;
  v["commitment"] = to_hex(commitment(seed_));
  if (shown == Stage::Lobby) {
    ojson slots = ojson::array();
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i]) slots.push_back(ojson{{"slot", i}, {"name", slots_[i]->name}});
    v["lobby"] = std::move(slots);
    if (kind_ == Kind::Quick) v["fill_at"] = next_deadline();
  } else {
    ojson seats = ojson::array();
    for (size_t i = 0; i < seats_.size(); ++i) {
      const SeatInfo& s = seats_[i];
      seats.push_back(ojson{{"seat", i},
                            {"name", s.player.name},
                            {"colour", rules::colour_name(state_.colour(static_cast<int>(i)))},
                            {"computer", s.computer},
                            {"away", s.away},
                            {"left", s.left}});
    }
    v["players"] = std::move(seats);
    // Snapshots are in rising order, so the last one that passes is the newest committed state.
    const rules::MatchState* then = &state_;
    for (const auto& [seq, st] : states_)
      if (seq <= committed) then = &st;
    v["state"] = rules::to_text(committed >= last_seq() ? state_ : *then);
  }
  // The seed stays secret until the end is durable: a crash before it would
  // let the match go on with its dice known.
  if (stage_ == Stage::Done && committed >= last_seq()) {
    v["reason"] = end_reason_;
    if (!seats_.empty()) v["order"] = final_order();
    v["seed"] = to_hex(seed_);
  }
  v["last"] = committed;
  // Until what follows `committed` is on disk, nothing is awaited yet.
  v["next"] = committed == last_seq() ? next_json() : ojson(nullptr);
  return v;
}

}  // namespace ludo_server::online
