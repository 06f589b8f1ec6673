// The online service's answers and events as typed values, read strictly: a
// field missing or of the wrong type makes the whole answer an error (with
// the reason), never a half-read value or a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace online {

// ----------------------------------------------------------------- events

struct Created {
  std::string kind;  // "quick" or "room"
  int seats = 0;     // capacity
  std::string code;  // rooms only
  std::string commitment;
};
struct Joined {
  int slot = 0;
  std::string name, seed;
};
struct Unjoined {
  int slot = 0;
};
struct Closed {
  std::string seed;  // the revealed dice seed
};
struct StartedSeat {
  int seat = 0, slot = -1;  // slot -1: a computer's seat
  std::string name;
  bool computer = false;
  std::string colour;  // "yellow", "blue", ...
  std::string seed;
};
struct Started {
  std::vector<StartedSeat> seats;
  std::string seeds_digest, state;
};
struct Rolled {
  int seat = 0, value = 0;
  int64_t index = 0;
  std::string nonce;
  std::string by;  // "player", "clock" or "computer"
};
struct Forfeit {
  int seat = 0;
};
struct NoMove {
  int seat = 0;
};
struct Moved {
  int seat = 0, piece = 0, from = 0, to = 0;
  std::string by;  // empty when the move was the only one and followed the roll
};
struct Victim {
  int seat = 0, piece = 0, from = 0;
};
struct Captured {
  int seat = 0;
  std::vector<Victim> victims;
};
struct PieceHome {
  int seat = 0, piece = 0;
};
struct SeatFinished {
  int seat = 0, place = 0;
};
struct ExtraRoll {
  int seat = 0;
  std::string why;  // "six", "capture", "finish"
};
struct Turn {
  int seat = 0;
};
struct Away {
  int seat = 0;
};
struct Back {
  int seat = 0;
};
struct Left {
  int seat = 0;
};
struct Over {
  std::string reason;  // "finished", "left", "abandoned"
  std::vector<int> order;
  std::string state, seed;
};

using EventBody = std::variant<Created, Joined, Unjoined, Closed, Started, Rolled, Forfeit, NoMove, Moved, Captured,
                               PieceHome, SeatFinished, ExtraRoll, Turn, Away, Back, Left, Over>;

struct Event {
  int64_t seq = 0;
  int64_t at = 0;  // the server's clock, ms since 1970
  EventBody body;

  template <class T>
  const T* as() const { return std::get_if<T>(&body); }
};

// The protocol's name of the event's type ("rolled", "no_move", ...).
const char* type_name(const EventBody& body);

// ------------------------------------------------------------- answers

struct Next {
  enum class Action { Roll, Move };
  int seat = 0;
  Action action = Action::Roll;
  int die = 0;             // for a move
  std::vector<int> legal;  // for a move: the pieces that may
  int64_t deadline = 0;    // the server's clock, ms since 1970
  bool by_computer = false;
};

// A taken request about a match.
struct Answer {
  std::string match, stage, code;  // stage: "lobby", "playing", "done"
  int slot = -1, seat = -1;
  std::vector<Event> events;  // numbered one after another
  int64_t last = 0;
  bool more = false;
  std::optional<Next> next;
};

struct LobbySlot {
  int slot = 0;
  std::string name;
};
struct PlayerRow {
  int seat = 0;
  std::string name, colour;
  bool computer = false, away = false, left = false;
};
// The whole match now (/online/match).
struct MatchView {
  std::string match, kind, stage, code, commitment;
  int seats = 0;
  std::vector<LobbySlot> lobby;  // in a lobby
  int64_t fill_at = 0;           // a quick match's lobby
  std::vector<PlayerRow> players;  // once started
  std::string state;               // once started: the rules' text form
  std::string reason, seed;        // once done
  std::vector<int> order;
  int64_t last = 0;
  std::optional<Next> next;
  int slot = -1, seat = -1;
};

// A refused request: `code` for programs ("stale", "unknown_room", ...),
// `error` for people.
struct Refusal {
  long http = 0;
  std::string code, error;
};

// Each reader fills `out` and returns an empty string, or returns why the
// text is not that (and leaves `out` unspecified). An answer's events must be
// numbered one after another and end at `last`.
std::string parse_answer(const std::string& body, Answer* out);
std::string parse_match_view(const std::string& body, MatchView* out);
std::string parse_refusal(const std::string& body, Refusal* out);

}  // namespace online
