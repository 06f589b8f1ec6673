// The match controller: the view of a match. The rules core (rules/) holds
// the match and decides every roll and move; the controller asks it, then
// shows what the returned events say with the board's objects: the die, the
// hops, the walks home, the badges and the in-match panels, with their
// sounds and timings.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "pieces/records.h"
#include "engine/engine.h"
#include "rules/computer.h"
#include "rules/moves.h"

namespace match {
struct SavedMatch;
}

class border_shine;
class NewBehaviourScript;

class BoardController : public eng::Behaviour {
 public:
  using Obj = eng::Object;
  using Pieces = std::vector<Obj*>;
  using Squares = std::vector<box_script*>;

  // ---- scene
  // Objects carrying a border sprite and its `border_shine`.
  std::vector<Obj*> red_borders, yellow_borders, blue_borders, green_borders;
  bool testing = false;
  Squares yellow_box, red_box, blue_box, green_box;
  eng::Template template_red_token, template_green_token, template_blue_token, template_yellow_token;
  // ---- start
  Pieces red_token, green_token, blue_token, yellow_token;
  // ---- scene
  Squares red_home, green_home, blue_home, yellow_home;
  std::vector<std::string> dice_Sprite_List;  // image of face v at v - 1
  // ---- play
  bool is_dieRolled = false;
  int die = 0;
  // ---- scene
  Obj* die_object = nullptr;
  // ---- start / play
  std::vector<int> turn_int;
  int turn = 0;
  int sixth_die_count = 0;
  Obj* token_to_move = nullptr;
  int die_clone = 0;
  std::vector<int> killed_box_no;
  std::vector<Pieces> token_Master_List;
  std::vector<Squares> box_Master_List;
  std::vector<bool> master_is_won;
  std::vector<std::vector<Obj*>> master_border_shine;  // objects carrying a border sprite
  std::vector<Obj*> master_win_object;
  std::vector<Squares> home_Master_List;
  std::vector<std::string> master_turn_string;
  box_script* temp_box_obj = nullptr;
  Pieces to_kill;
  static eng::Ref<BoardController> instance;
  int kill_counter = 0;
  int mode = 1;  // 1 local match, 2 against the computer
  bool just_killed = false;
  // ---- scene
  Obj *yellowe_dice = nullptr, *green_dice = nullptr, *red_dice = nullptr, *blue_dice = nullptr;
  std::vector<Obj*> master_dice;
  Obj* base_ui = nullptr;
  Obj *yellow_mesh = nullptr, *red_mesh = nullptr, *blue_mesh = nullptr, *green_mesh = nullptr;
  Obj *yellow_win_object = nullptr, *red_win_object = nullptr, *blue_win_object = nullptr,
      *green_win_object = nullptr;
  Obj* game_over_panel = nullptr;
  Obj *computer_gameover_text1 = nullptr, *computer_gameover_text2 = nullptr;
  Obj* game_over_panel_4 = nullptr;
  Obj *_4_gameover_text1 = nullptr, *_4_gameover_text2 = nullptr, *_4_gameover_text3 = nullptr,
      *_4_gameover_text4 = nullptr;
  bool is_gameover_open = false;
  std::vector<std::string> win_list;
  Obj* paused = nullptr;
  bool is_paused = false;
  Obj* left_panel = nullptr;
  bool is_left_panel_open = false;
  Obj* disconect_panel = nullptr;
  bool is_disconect_panel_open = false;
  std::vector<std::string> win_object_sprite_list;
  Obj* arrow = nullptr;
  Obj* cross = nullptr;
  Obj *sound_on_btn = nullptr, *sound_off_btn = nullptr;

  // What a tool or test may watch: every roll, move, capture, finish, pass.
  struct Observer {
    std::function<void(int seat, int value)> roll;
    std::function<void(int seat)> forfeit;
    std::function<void(int seat, int piece, int from, int to)> move;
    std::function<void(int seat, const std::vector<std::pair<int, int>>& victims)> capture;
    std::function<void(int seat, int place)> seat_finished;
    std::function<void(int seat)> turn;
  } observer;

  void awake() override;
  void start() override;

  // Match start.
  void initial_setup_for_2();
  void initial_setup();

  // Turn cycle.
  void rollDie();
  void rollDie2();
  void after_die();
  void check_valid_token();
  void next_turn();
  void on_dice_click();
  void testingg();
  void roll_again();

  // Moves.
  void move_token(Obj* piece);
  void token_anim();
  void check_for_last_die();
  void release_scalling(Obj* abc);
  void token_pos_adjust();
  void post_anim();

  // Capture and finishing.
  bool do_killing();
  void pre_kill();
  void move_to_home();
  void go_to_home();
  void do_wining();

  // Panels and leaving.
  void opn_paused();
  void close_paused();
  void open_left();
  void opn_disconect_panel();
  void close_disconect_panel();
  void go_to_intro();
  void leave_game();
  void inter_ads();
  void on_sound_click(int a);

  // Whether the computer plays a seat, and the seat to play now (here:
  // online, the service plays it and the board only shows its actions).
  bool computer_seat(int seat) const {
    return seat >= 0 && seat < state_.seat_count && state_.seats[static_cast<size_t>(seat)].computer;
  }
  bool computer_turn() const { return !remote && computer_seat(turn); }

  // A match another party runs (online): the board shows the rolls and moves
  // it is given and hands its own seat's taps over instead of asking the
  // rules for them. The rules still replay every action, so what they say
  // can be checked against what the other party said.
  struct Remote {
    virtual ~Remote() = default;
    // Our seat's taps; false when they could not be sent (the tap is undone).
    virtual bool roll_tapped() = 0;
    virtual bool piece_tapped(int piece) = 0;
    // The rules' events for an action just shown, the roll itself first.
    virtual void took(const rules::Events& events) = 0;
  };
  Remote* remote = nullptr;
  int my_seat = 0;  // with `remote`: the seat this device plays
  // With `remote`: the die of the seat to play shows `value` (spinning
  // first, or stopping a spin our tap began); the seat to move moves.
  void remote_roll(int value);
  void remote_move(int piece);
  // With `remote`: the last action is shown in full and the board waits.
  bool settled() const { return settled_; }
  // With `remote`: our roll, or our move (its piece), is with the service
  // and nothing of it has come back yet.
  bool roll_waiting() const { return roll_sent_; }
  int move_waiting() const { return move_sent_ ? sent_piece_ : -1; }
  // The board redrawn from a state, as a resumed match is: every piece, the
  // finished seats, the turn and the die.
  void show_state(const rules::MatchState& s);
  // Against the computer: the two-colour match, or "Gameplay" with computer seats.
  bool vs_computer() const { return vs_computer_; }
  rules::Level level() const { return level_; }
  // Rolls and moves the rules have taken in this match, a resumed one's included.
  long rolls_made() const { return rolls_made_; }
  long moves_made() const { return moves_made_; }

  // The match as the rules hold it: ahead of the board while events are shown.
  const rules::MatchState& state() const { return state_; }
  // Whether the piece's record still waits for an event to be shown (it
  // moves, or walks home), so it may differ from the state.
  bool lagging(int seat, int piece) const {
    if (seat < 0 || seat >= rules::kMaxSeats || piece < 0 || piece >= rules::kPieces) return false;
    return lag_[static_cast<size_t>(seat * rules::kPieces + piece)] != 0;
  }

  // Set-ups for tests and pictures, written to the state and the board at once.
  // Puts a piece on a step of its path (0: back in a free yard spot).
  void place(int seat, int piece, int step);
  // Gives the turn to a seat, waiting for its roll; nothing is being shown.
  void set_turn(int seat);
  // The die has stopped on `value`: as after_die, without the animation.
  void show_roll(int value);

  // Piece i of a seat as listed when the match started, or null.
  Obj* piece_at(int seat, int piece) const;
  // Seat and index of a piece, or {-1, -1}.
  std::pair<int, int> seat_of(const Obj* piece) const;
  // The records of a seat's pieces in list order, found once when the match
  // starts, and those pieces.
  std::span<token* const> records(int seat) const;
  std::span<Obj* const> kept_pieces(int seat) const;

  static constexpr float kScale = 0.165f;
  static constexpr float kHopScale = 0.2f;

  static constexpr double kStep = 0.35, kHop = 0.15, kLeaveYard = 0.5;
  static constexpr double kToCheck = 0.5, kComputerRoll = 0.7, kForfeit = 1.35, kAfterLeave = 0.15;

 private:
  int total_player = 0;
  bool vs_computer_ = false;
  // With `remote`: no action is being shown; our tap is with the service;
  // the value the spinning die stops on (0: not come yet).
  bool settled_ = true, roll_sent_ = false, move_sent_ = false, applying_ = false;
  int pending_value_ = 0, sent_piece_ = -1;
  void settle();
  void spin_die();
  rules::Level level_ = rules::Level::Normal;
  long rolls_made_ = 0, moves_made_ = 0;
  // The match in the store after every roll and move, so a killed app goes
  // on where it was; gone once the match ends or is left.
  void save_match();
  void forget_match();
  void resume_from(const match::SavedMatch& m);
  // The truth of the match, and the events of its last action still to show.
  rules::MatchState state_;
  rules::Events events_;
  int shown_ = 0;  // events_ before this one are shown
  std::array<uint8_t, rules::kMaxSeats * rules::kPieces> lag_{};  // per piece: events naming it, unshown
  const rules::Event* peek() const { return shown_ < events_.size() ? &events_[shown_] : nullptr; }
  bool next_is(rules::EventKind k) const { return peek() && peek()->kind == k; }
  const rules::Event& take() { return events_[shown_++]; }
  // Runs a roll or a move on the state; false (and a log line) if refused.
  bool ask_roll(int value);
  bool ask_move(int piece);
  void took_events();
  void shown(int seat, int piece);
  // The record of a piece, and where it is listed (its kept place, or -1).
  token* rec(const Obj* piece) const;
  int kept_at(const Obj* piece) const;
  std::pair<int, int> place_of(int kept) const;  // seat and index, or {-1, -1}
  void open_panel(Obj* panel);
  void close_panel(Obj* panel);
  void show(Obj* o, bool on);
  void draw_borders(int seat);
  void set_die_face(int value);
  void lay_out(const std::vector<Obj*>& group, float x0);
  void set_text(Obj* o, const std::string& t);
  // Pieces gathered on one square (the two stacking steps).
  void gather_on(int adjust_no, const Obj* except);
  NewBehaviourScript* board_camera();
  int from_pos_ = 0;

  // Kept for the match from the lists fill_seats makes: every piece with its
  // record in seat order (seat s from kept_begin_[s]), each border's glow,
  // and the square each stacking id names.
  std::vector<Obj*> kept_pieces_;
  std::vector<token*> kept_recs_;
  std::vector<int> kept_seat_;
  std::vector<size_t> kept_begin_;  // one more than the seats: the end
  std::vector<std::vector<border_shine*>> shines_;
  std::vector<box_script*> square_of_adjust_;
  bool negative_adjust_ = false;  // a square whose id the table cannot hold
  // Scratch kept between calls.
  std::vector<Obj*> group_;
  std::vector<std::pair<int, int>> victims_;
  // The moving piece's record, for as long as token_to_move names it.
  const Obj* mover_obj_ = nullptr;
  token* mover_rec_ = nullptr;
  token* mover();
  // The main camera's own behaviour, found again only when the camera changes.
  uint64_t camera_id_ = 0;
  NewBehaviourScript* camera_nb_ = nullptr;
  void keep_records();

  // The scene's per-colour fields, reached by colour (the order of travel).
  enum Colour { kYellow, kGreen, kRed, kBlue };
  Pieces* pieces_of(Colour c);
  Squares* homes_of(Colour c);
  Squares* path_of(Colour c);
  Obj** win_object_of(Colour c);
  std::vector<Obj*>* borders_of(Colour c);
  Obj* die_of(Colour c);
  Obj* mesh_of(Colour c);
  const eng::Template& template_of(Colour c);
  // Fills the per-seat lists for these colours, in seat order.
  void fill_seats(const std::vector<Colour>& colours);
  static std::vector<std::string> player_names();
};
