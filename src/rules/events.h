// What an action did, in the order the game shows it. A fixed-capacity list:
// no allocation, and an action never makes more than a handful.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rules {

enum class EventKind : uint8_t {
  Rolled,        // seat, value
  Forfeit,       // seat: its third six this turn
  NoMove,        // seat: nothing can move for this die
  Moved,         // seat, piece, from, to (from 0: out of the yard onto step 1)
  Captured,      // seat (the capturer), victims (each walks back to its yard)
  PieceHome,     // seat, piece: it reached the finish
  SeatFinished,  // seat, value = place (1 = first)
  ExtraRoll,     // seat, value = why (ExtraRollReason)
  TurnPassed,    // seat: the one whose turn it is now
  MatchOver,
};

enum class ExtraRollReason : uint8_t { Six, Capture, Finish };

struct Victim {
  uint8_t seat = 0, piece = 0;
  uint8_t from = 0;  // the step it is walked back from
  bool operator==(const Victim&) const = default;
};

// All pieces but the capturer's own: a capture of two or more also sends
// the capturer home, last.
inline constexpr int kMaxVictims = 13;

struct Event {
  EventKind kind = EventKind::Rolled;
  uint8_t seat = 0;
  uint8_t piece = 0;
  uint8_t from = 0, to = 0;
  uint8_t value = 0;
  uint8_t victim_count = 0;
  std::array<Victim, kMaxVictims> victims{};
  bool operator==(const Event&) const = default;
};

class Events {
 public:
  static constexpr int kCapacity = 16;
  void clear() { size_ = 0; }
  int size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Event& operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
  const Event* begin() const { return items_.data(); }
  const Event* end() const { return items_.data() + size_; }
  // The slot for the next event (the last one is reused if ever full).
  Event& push(EventKind kind, int seat) {
    Event& e = items_[static_cast<std::size_t>(size_ < kCapacity ? size_++ : kCapacity - 1)];
    e.kind = kind;
    e.seat = static_cast<uint8_t>(seat);
    e.piece = e.from = e.to = e.value = e.victim_count = 0;
    return e;
  }

 private:
  std::array<Event, kCapacity> items_{};
  int size_ = 0;
};

}  // namespace rules
