// What the match shows about itself, beside the rules: whose turn it is
// (the seat's card lit, the others dimmed; "Your turn" for the person against
// the computer), a die waiting to be tapped, a capture's burst and the
// victim's trail home, "Third six: turn lost" and "No move", the pieces each
// seat has brought home, and the seats' avatars. It watches the match and
// changes nothing the rules read, and takes no taps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"

class BoardController;

// One seat's card in the frame around the board.
struct SeatFrame {
  std::string colour;                 // "yellow", "green", "red", "blue"
  eng::Object* card = nullptr;        // sprite
  eng::Object* glow = nullptr;        // sprite, shown while the seat is to play
  eng::Object* avatar = nullptr;      // sprite
  eng::Object* initial = nullptr;     // label on the avatar
  eng::Object* name = nullptr;        // label
  std::vector<eng::Object*> pips;     // four sprites: pieces home
};

class match_cues : public eng::Behaviour {
 public:
  BoardController* bc = nullptr;
  std::vector<SeatFrame> seats;  // in seat order
  // The computer match's die button and the glow behind it.
  eng::Object* die_button = nullptr;
  eng::Object* die_glow = nullptr;
  // The message pill (a UI group at scale 0 when idle) and its text.
  eng::Object* pill = nullptr;
  eng::Object* pill_text = nullptr;

  void start() override;
  void update() override;
  Stepping stepping() const override { return Stepping::Animates; }
  void frames_skipped(int frames) override;

  // The message shown now, or empty (for tests).
  const std::string& showing() const { return message_; }
  // Effects alive on the board now (bursts and trails).
  size_t effects() const { return fx_.size(); }

  static constexpr double kMessageTime = 1.1;

 private:
  struct Fx {
    eng::Object* obj;
    uint64_t id;
    double age, life;
    float from_scale, to_scale;
    eng::Color color;
  };
  struct Note {
    std::string text;
    eng::Color fill, ink;
  };
  void say(const std::string& text, eng::Color fill, eng::Color ink);
  void burst(eng::Vec3 at, eng::Color c);
  void ghost(eng::Object* piece);
  void step_message(double dt);
  void step_seats(double dt);
  void step_die(double dt);
  void step_fx(double dt);

  bool rolled_pending_ = false, moved_ = false, forfeited_ = false;
  std::vector<Note> queue_;
  std::string message_;
  double message_age_ = 0;
  std::vector<float> light_;
  std::vector<eng::Color> tones_;  // each seat's colour
  std::vector<std::string> named_, initials_;  // each seat's name as last seen, and its initial
  std::vector<Fx> fx_;
  double clock_ = 0;
  eng::Object* walker_ = nullptr;
  eng::Vec3 walker_last_;
  int walker_frames_ = 0;
  bool greeted_ = false;
};
