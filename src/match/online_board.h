// The online match's side of the board. The service's events come in order;
// each roll and chosen move is handed to the board once it has shown the
// last one, the rules replay it, and what they make of it is checked against
// what the service said (a difference is logged and the board is redrawn
// from the service's state). Beside that it shows what only an online match
// has: each seat's clock as a ring that runs down, a tag on seats that are
// away, left or the computer's, the dropped line, a leaver, and the end with
// the order, the rating and the check of the dice.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "match/board_controller.h"
#include "match/online_feed.h"

class online_board : public eng::Behaviour, public BoardController::Remote {
 public:
  static eng::Ref<online_board> instance;

  // ---- scene
  BoardController* bc = nullptr;
  struct SeatMarks {
    eng::Object* name = nullptr;      // label
    eng::Object* ring = nullptr;      // sprite: the clock around the avatar
    eng::Object* tag = nullptr;       // sprite: away, left, computer
    eng::Object* tag_text = nullptr;  // label on it
  };
  std::vector<SeatMarks> marks;  // per colour: yellow, green, red, blue
  eng::Object* left_text = nullptr;
  eng::Object* confirm_panel = nullptr;
  eng::Object* end_panel = nullptr;
  std::vector<eng::Object*> end_lines;  // four
  eng::Object* end_rating = nullptr;
  eng::Object* end_dice = nullptr;
  std::vector<eng::Vec2> end_base_;  // where the builder put the lines, the rating and the dice
  bool is_confirm_open = false;
  bool is_end_open = false;

  // ---- the match; the link and its start are handed over before the first frame
  match::SeatLink* link = nullptr;
  // The client fetches the whole match when this is called, then calls resync().
  std::function<void()> on_out_of_step;

  void awake() override;
  void start() override;
  void update() override;

  // Takes the match over as `started` left it.
  void begin(const match::OnlineStart& s);
  // The service's events, in order; those already shown are passed over.
  void feed(const match::FeedEvent& e);
  // The awaited action's clock: the seat to act, seconds left, out of how many.
  void set_clock(int seat, double left_s, double full_s);
  // The client's word on its line: lost (the panel opens, frames go on) and
  // back (it closes once the board has caught up).
  void connection_lost();
  void connection_back();
  // The board redrawn from the service's state after event `last`.
  void resync(const rules::MatchState& s, int64_t last);
  // The end panel's last lines, whenever the client knows them.
  void set_rating(int before, int after);
  enum class Dice { Unchecked, Verified, Differs, Unknown };
  void set_dice_check(Dice d, int first_bad_roll = -1);

  // Leaving from the pause panel asks first; yes tells the service.
  void ask_leave();
  void cancel_leave();
  void confirm_leave();
  // To the menu from an end panel or the dropped line's panel.
  void to_menu();

  // What tests and tools read.
  int64_t shown_seq() const { return seen_; }
  int out_of_step() const { return mismatches_; }
  bool over() const { return over_; }
  const std::string& over_reason() const { return reason_; }
  const std::vector<int>& order() const { return order_; }
  const std::string& over_state() const { return over_state_; }
  bool away(int seat) const;
  bool left(int seat) const;
  int seats() const { return static_cast<int>(seats_.size()); }
  int my_seat() const { return me_; }
  const std::string& match_id() const { return id_; }
  // The clock ring's fill now, 0..1 (-1: no ring on that seat).
  float clock_fill(int seat) const;
  bool waiting() const { return !inbox_.empty(); }

  // BoardController::Remote
  bool roll_tapped() override;
  bool piece_tapped(int piece) override;
  void took(const rules::Events& events) override;

  static constexpr int kRingSteps = 24;
  static constexpr double kAskAgain = 1.0;  // seconds without news before our request goes again

 private:
  struct SeatState {
    std::string name;
    bool computer = false, away = false, left = false;
    int colour = 0;
  };
  std::string id_;
  int me_ = 0;
  std::vector<SeatState> seats_;
  std::deque<match::FeedEvent> inbox_;
  std::deque<rules::Event> expect_;  // the rules' events still to meet the service's
  match::FeedEvent driving_;         // the roll or move handed to the board
  bool waiting_took_ = false, stuck_ = false, closing_ = false, over_ = false;
  int64_t seen_ = 0;
  int mismatches_ = 0;
  std::string reason_, over_state_;
  std::vector<int> order_;
  double sent_at_ = -1;  // when our request last went out
  void ask_again();
  int clock_seat_ = -1;
  double clock_left_ = 0, clock_full_ = 0;
  int rating_before_ = 0, rating_after_ = 0;
  bool rated_ = false;
  Dice dice_ = Dice::Unchecked;
  int bad_roll_ = -1;

  void pump();
  void between(const match::FeedEvent& f);
  void end(const match::FeedEvent& f);
  void lost_step(const match::FeedEvent& f, const std::string& rules_said);
  void draw_marks();
  void draw_clock();
  void write_end();
  // Fewer places than lines: the places and the lines under them close up
  // round the middle, so the card has no hole.
  void close_up_end(size_t places);
  SeatMarks* marks_of(int seat);
  std::string name_of(int seat) const;
};
