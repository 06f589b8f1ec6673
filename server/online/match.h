// The authority of one online match: its lobby, its seats, the rules state,
// the dice and the clock. Everything that changes a match is an input, one
// JSON object of the match's log; applying the log in order gives the same
// events every time, so a match is rebuilt after a restart by replaying it.
// Checks of who may act come before an input is made; apply() trusts them.
// Time is given, never read: no clock, no I/O, no threads here.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "online/dice.h"
#include "online/refusal.h"
#include "online/settings.h"
#include "rules/state.h"

namespace ludo_server::online {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

enum class Kind { Quick, Room };
enum class Stage { Lobby, Playing, Done };

struct Player {
  std::string id;    // the device identifier; never shown to others
  std::string name;
  std::string seed;  // the client's dice seed
};

struct SeatInfo {
  Player player;
  int slot = -1;          // the lobby slot it came from; -1 for the computer
  bool computer = false;  // filled by the computer, for the whole match
  bool away = false;      // its client is gone or idle: the computer plays
  bool left = false;      // its player left: the computer plays for good
  int autos = 0;          // actions in a row the clock made for it
  bool by_computer() const { return computer || away || left; }
};

class Match {
 public:
  Match(std::string id, Settings settings) : id_(std::move(id)), settings_(settings) {}

  // Applies one input of the log and appends its events. False, changing
  // nothing, when the input cannot follow the log so far.
  bool apply(const json& input);

  // Whether `seat` may roll (or move) answering event `seq`.
  std::optional<Refusal> check_play(int seat, int64_t seq, bool roll) const;
  // The input the clock makes at `now`, if one is due (one at a time).
  std::optional<json> due(int64_t now) const;
  // When due() has something next; 0 for never.
  int64_t next_deadline() const;

  const std::string& id() const { return id_; }
  Kind kind() const { return kind_; }
  Stage stage() const { return stage_; }
  int capacity() const { return capacity_; }
  const std::string& code() const { return code_; }
  const std::string& end_reason() const { return end_reason_; }
  int64_t done_at() const { return done_at_; }
  int64_t inputs() const { return inputs_; }
  const std::vector<std::optional<Player>>& slots() const { return slots_; }
  const std::vector<SeatInfo>& seats() const { return seats_; }
  const rules::MatchState& state() const { return state_; }
  // Each event as its JSON text: kept small, sent as it is.
  const std::vector<std::string>& events() const { return events_; }
  int64_t last_seq() const { return static_cast<int64_t>(events_.size()) + (open_ ? 1 : 0); }
  const std::vector<uint8_t>& roll_values() const { return roll_values_; }
  std::string seed_hex() const { return to_hex(seed_); }

  // The lobby slot or the seat of a player; -1 if none.
  int slot_of(const std::string& player) const;
  int seat_of(const std::string& player) const;
  // Lowest free lobby slot, -1 when full.
  int free_slot() const;
  // Places first to last: finished seats, then the others in seat order,
  // then seats whose player left, the last to leave first.
  std::vector<int> final_order() const;

  // What is awaited now: seat, action, legal pieces, deadline; null when
  // nothing is.
  ojson next_json() const;
  // Everything a client needs to draw the match from scratch, as of the
  // last durable event `committed`: the state then, not one ahead of it.
  ojson view(int64_t committed) const;
  // The events up to `seq` are durable: older states are no longer needed.
  void durable_to(int64_t seq);

 private:
  // The state after each input whose events may not be durable yet (and the
  // one before them), so a view never shows what a crash could still undo.
  std::deque<std::pair<int64_t, rules::MatchState>> states_;
  ojson& push(const char* type);
  void close_event();
  void start();
  void after_play(int64_t at);
  void finish(const char* reason);
  bool play(const json& in, bool roll);

  std::string id_;
  Settings settings_;
  Kind kind_ = Kind::Quick;
  Stage stage_ = Stage::Lobby;
  int capacity_ = 0;
  std::string code_;
  Seed seed_{};
  Digest seeds_digest_{};
  int64_t created_at_ = 0;
  int64_t clock_since_ = 0;  // when the awaited action became awaited
  int64_t at_ = 0;           // time of the input being applied
  int64_t done_at_ = 0;
  int64_t inputs_ = 0;
  uint32_t rolls_ = 0;
  std::string end_reason_;
  std::vector<std::optional<Player>> slots_;
  std::vector<SeatInfo> seats_;
  std::vector<int> left_order_;
  rules::MatchState state_;
  std::vector<std::string> events_;
  ojson building_;     // the event being written
  bool open_ = false;  // building_ holds one
  std::vector<uint8_t> roll_values_;
};

const char* kind_name(Kind k);
const char* stage_name(Stage s);

}  // namespace ludo_server::online
