// The board as numbers: every colour's path of 57 steps, the shared loop of
// 52 squares, the safe squares, the square ids used for stacking, the
// computer's numbering and the seat orders. The one place for them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace rules {

// In the order of travel round the loop; a colour's start is 13 squares on
// from the one before.
enum class Colour : uint8_t { Yellow, Green, Red, Blue };
inline constexpr int kColours = 4;

inline constexpr int kMaxSeats = 4;
inline constexpr int kPieces = 4;     // a seat's pieces
inline constexpr int kLoop = 52;      // squares of the shared loop
inline constexpr int kLastLoopStep = 51;  // after it: the colour's own home run
inline constexpr int kFinish = 57;    // the step on which a piece is home
inline constexpr int kYard = 0;       // the step of a piece in its yard
inline constexpr int kOffLoop = -1;   // loop number of the home run and the finish

// Loop number (1..52) of a colour's start square: 1, 14, 27, 40.
constexpr int start_square(Colour c) { return 1 + 13 * static_cast<int>(c); }

namespace detail {
constexpr int loop_square_of(Colour c, int step) {
  if (step <= 0) return 0;
  if (step > 51) return -1;
  return (start_square(c) - 2 + step) % 52 + 1;
}
// Looked up, not computed: the rules ask for it on every step of every piece.
inline constexpr auto kLoopSquares = [] {
  std::array<std::array<int8_t, 58>, 4> t{};
  for (int c = 0; c < 4; ++c)
    for (int step = 0; step <= 57; ++step)
      t[static_cast<size_t>(c)][static_cast<size_t>(step)] = static_cast<int8_t>(loop_square_of(static_cast<Colour>(c), step));
  return t;
}();
}  // namespace detail

// The loop number of a colour's step: 1..52 for steps 1..51, kOffLoop on
// the home run and the finish, 0 in the yard.
constexpr int loop_square(Colour c, int step) {
  if (step <= kYard || step > kFinish) return step <= kYard ? 0 : kOffLoop;
  return detail::kLoopSquares[static_cast<size_t>(c) & 3][static_cast<size_t>(step)];
}

namespace detail {
// The step of a colour on loop square sq (1..52), or 0 where its path does
// not pass (the square before its start leads others on, it turns home).
inline constexpr auto kStepOn = [] {
  std::array<std::array<uint8_t, 53>, 4> t{};
  for (int c = 0; c < 4; ++c)
    for (int sq = 1; sq <= 52; ++sq) {
      const int step = (sq - start_square(static_cast<Colour>(c)) + 52) % 52 + 1;
      t[static_cast<size_t>(c)][static_cast<size_t>(sq)] = static_cast<uint8_t>(step <= 51 ? step : 0);
    }
  return t;
}();
}  // namespace detail

// The step (1..51) at which a colour stands on loop square sq, 0 if none.
constexpr int step_on(Colour c, int sq) {
  if (sq < 1 || sq > kLoop) return 0;
  return detail::kStepOn[static_cast<size_t>(c) & 3][static_cast<size_t>(sq)];
}

// Where nobody is captured.
constexpr bool is_safe_square(int loop) {
  switch (loop) {
    case 1: case 9: case 14: case 22: case 27: case 35: case 40: case 48: return true;
    default: return false;
  }
}

// The physical square a step stands on, shared by every path through it:
// the loop number on the loop, 100 * (colour + 1) + 1..6 on the home run and
// the finish, 0 in the yard (no square: yard pieces never stack).
constexpr int square_id(Colour c, int step) {
  if (step <= kYard) return 0;
  if (step <= kLastLoopStep) return loop_square(c, step);
  return 100 * (static_cast<int>(c) + 1) + step - kLastLoopStep;
}

namespace detail {
constexpr int computer_number_of(Colour frame, Colour c, int step) {
  if (step <= 0) return 0;
  if (step > 51) return c == frame ? step + 1 : 0;
  return (loop_square_of(c, step) - start_square(frame) + 52) % 52 + 1;
}
inline constexpr auto kComputerNumbers = [] {
  std::array<std::array<std::array<int8_t, 58>, 4>, 4> t{};
  for (int f = 0; f < 4; ++f)
    for (int c = 0; c < 4; ++c)
      for (int step = 0; step <= 57; ++step)
        t[static_cast<size_t>(f)][static_cast<size_t>(c)][static_cast<size_t>(step)] =
            static_cast<int8_t>(computer_number_of(static_cast<Colour>(f), static_cast<Colour>(c), step));
  return t;
}();
}  // namespace detail

// The computer counts squares from its own start (`frame`): 1..52 round the
// loop, its own home run and finish 53..58, and 0 for the yard and the other
// colours' home runs.
constexpr int computer_number(Colour frame, Colour c, int step) {
  if (step <= kYard || step > kFinish) return 0;
  return detail::kComputerNumbers[static_cast<size_t>(frame) & 3][static_cast<size_t>(c) & 3][static_cast<size_t>(step)];
}
// The highest number on the loop, and the first of the computer's home run.
inline constexpr int kComputerLoopEnd = 52;
inline constexpr int kComputerHomeRun = 53;

// The computer's own safety test takes one square more than the capture
// rule: its number 26, the square before the start of the opposite colour.
inline constexpr int kComputerAlsoSafe = 26;
constexpr bool is_computer_safe(int number) {
  return number == kComputerAlsoSafe || is_safe_square(number);
}

// Seat colours in seat order (turns go in seat order).
std::span<const Colour> computer_match_colours();  // yellow (the person), red (the computer)
std::span<const Colour> local_match_colours(int seats);  // 2..4 seats; empty otherwise

// "yellow", "green", "red", "blue".
const char* colour_name(Colour c);

}  // namespace rules
