// The one way a match is played headless: by the simulator, the tests and
// the picture tools. A fresh engine with a match scene; the die of the seat
// to play and its eligible pieces; taps as a person makes them; and scripted
// play with forced dice and chosen pieces, frame by frame.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "engine/engine.h"

class BoardController;
class token;

namespace sim {

class Driver {
 public:
  eng::Engine e;
  BoardController* bc = nullptr;

  // Loads "Gameplay" with n seats, or "computer" when n is 0, with these
  // names; with `begin` it also plays the first frame, which makes the pieces.
  Driver(uint64_t seed, int n, const std::array<std::string, 4>& names, bool begin = true);
  void begin();

  token* piece(int seat, int i) const;
  eng::Object* piece_obj(int seat, int i) const;
  // Puts a piece on path position `pos` (1..57; 0: its yard) in the rules
  // and on the board, its record as the match leaves it after its moves.
  void place_on_path(int seat, int i, int pos);

  bool computer_seat() const;         // the seat to play is the computer's
  eng::Object* die_to_tap() const;    // the die of the seat to play
  unsigned eligible(int seat) const;  // bit i: piece i may be tapped
  bool any_eligible(int seat) const { return eligible(seat) != 0; }

  // Where a tap on `o` lands: a screen element's middle, a sprite's position.
  eng::Vec2 screen_of(eng::Object* o) const;
  // A tap as a person makes it; with `direct`, handed to the behaviours
  // (behind an open end panel a person cannot reach the board).
  void tap(eng::Object* o);
  bool direct = false;

  // Scripted play: per seat, the values its next rolls show and the pieces
  // it taps when it must choose (else its first eligible piece).
  std::map<int, std::deque<int>> rolls, picks;
  int default_roll = 1;
  bool stop_at_panel = true;  // act() does nothing once an end panel is open
  int idle_frames = 1;        // frames an act() plays when it taps nothing (a tap plays two)
  // One step of play: roll when the seat may, choose when it must.
  void act();
  // Plays until the predicate holds (or a bound of frames passes).
  template <class F>
  bool play_until(F done, int max_frames = 400000) {
    for (int i = 0; i < max_frames; ++i) {
      if (done()) return true;
      act();
    }
    return done();
  }
  // Plays until every roll list is used up and the next roll is awaited.
  bool play_rolls();
  // The rolls that take one piece from its yard to the finish while every
  // turn passes after each five.
  static std::deque<int> finish_piece();

  static constexpr double kFrame = 1.0 / 60;

 private:
  bool computer_queued_ = false;
  int next_value(int seat);
};

}  // namespace sim
