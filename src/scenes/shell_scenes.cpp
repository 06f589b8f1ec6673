// The splash, the main menu, the local match setup and the rules page.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "online/private_services.h"
#include "pieces/effects.h"
#include "scenes/common.h"
#include "scenes/ui.h"
#include "shell/button_handler.h"
#include "shell/computer_setup.h"
#include "shell/game_manager.h"
#include "shell/loader.h"
#include "shell/local_setup.h"
#include "shell/main_menu.h"
#include "shell/online_rejoin.h"
#include "shell/www_settings.h"

namespace scenes {

namespace {

using eng::Object;

const eng::Color kInk{0.16f, 0.18f, 0.26f, 1};
const eng::Color kOrange{0.96f, 0.55f, 0.18f, 1};
const eng::Color kGreen{0.18f, 0.66f, 0.32f, 1};
const eng::Color kBlue{0.18f, 0.5f, 0.86f, 1};
const eng::Color kPurple{0.52f, 0.33f, 0.82f, 1};
const eng::Color kTeal{0.1f, 0.62f, 0.64f, 1};

void build_splash(eng::Engine& e) {
  ensure_process_objects(e);
  Object* canvas = backdrop(e);
  // The logo starts fully transparent and at 0.6 of its size. The loader component below receives
  // it through its logo field, so the logo must exist before the loader is set up.
  Object* logo = ui::image(e, "logo", canvas, "logo", ui::kCenter, {0, 120}, {700, 700}, {1, 1, 1, 0});
  logo->scale = {0.6f, 0.6f, 1};
  ui::text(e, "title", canvas, "LUDO", ui::kCenter, {0, -340}, {900, 180}, 150, {1, 1, 1, 1}, true);
  // The component goes on the group rather than on the arc, so whatever it does to the group's
  // transform carries the arc along as a child.
  Object* spin = ui::group(e, "loading", canvas, ui::kBottom, {0, 260}, {120, 120});
  ui::image(e, "loading_arc", spin, "loading", ui::kCenter, {}, {120, 120});
  spin->add<loading>();
  Object* l = e.create("loader");
  l->add<loader>()->logo = logo;
}

// A round icon button with a caption under it.
Object* icon_with_caption(eng::Engine& e, const std::string& name, Object* parent, const std::string& icon,
                          const std::string& caption, eng::Vec2 anchor, eng::Vec2 offset, eng::Color color,
                          std::function<void()> click) {
  Object* b = ui::icon_button(e, name, parent, icon, anchor, offset, 150, std::move(click), color);
  // The caption is a child of the button, hung 40 units below the button's bottom edge, so it
  // moves with the button and needs no position of its own.
  ui::text(e, name + "_caption", b, caption, ui::kBottom, {0, -40}, {240, 60}, 36, {1, 1, 1, 0.92f}, true);
  return b;
}

// Two buttons side by side at the bottom of a panel's card.
void panel_buttons(eng::Engine& e, Object* card, const std::string& name, const std::string& yes,
                   std::function<void()> on_yes, eng::Color yes_color, const std::string& no,
                   std::function<void()> on_no, float y = -170) {
  // With centres at -190 and 190 and a width of 330, the buttons span -355 to -25 and 25 to 355,
  // which leaves 50 units between them. A card must be wider than 710 to hold the pair.
  ui::button(e, name + "_yes", card, yes, ui::kCenter, {-190, y}, {330, 140}, std::move(on_yes), yes_color);
  ui::button(e, name + "_no", card, no, ui::kCenter, {190, y}, {330, 140}, std::move(on_no), {0.45f, 0.5f, 0.6f, 1});
}

// A row of chips of which one is chosen: drawn bright and raised, the
// others plain; each calls `pick` with its index.
void chip_row(eng::Engine& e, Object* card, const std::string& name, const std::vector<std::string>& labels, float y,
              float width, std::function<void(int)> pick, std::function<int()> chosen) {
  // Chips stand 36 units apart and the row is centred on the card. Three chips of width 240 give a
  // gap of 276 and x0 of -276, so their centres fall at -276, 0 and 276.
  const float gap = width + 36;
  const float x0 = -gap * static_cast<float>(labels.size() - 1) / 2;
  for (size_t i = 0; i < labels.size(); ++i) {
    // The lambdas below outlive this loop, so each one copies its own index instead of referring
    // to the loop variable.
    const int k = static_cast<int>(i);
    eng::Vec2 at{x0 + gap * static_cast<float>(i), y};
    Object* chip = ui::image(e, name + "_chip_" + std::to_string(i), card, "button", ui::kCenter, at, {width, 130});
    Object* label = ui::text(e, name + "_text_" + std::to_string(i), chip, labels[i], ui::kCenter, {0, 6},
                             {width - 20, 100}, 50, kBlue, true);
    // The tap area is a fully transparent button with the same place and size as the chip. It is a
    // child of the card, not of the chip, so the chip's change of scale does not alter where taps
    // land.
    ui::button(e, name + "_" + std::to_string(i), card, "", ui::kCenter, at, {width, 130}, [pick, k] { pick(k); },
               {1, 1, 1, 0});
    // The chip keeps no selected state of its own: it asks `chosen` every frame, so the row
    // follows the setup object even when something other than a tap changes the value. The label
    // is a child of the chip and grows with it.
    chip->add<every_frame>()->fn = [chip, label, chosen, k] {
      const bool on = chosen() == k;
      chip->ui->color = on ? kOrange : eng::Color{0.93f, 0.95f, 1, 1};
      label->ui->text_color = on ? eng::Color{1, 1, 1, 1} : kBlue;
      const float sc = on ? 1.08f : 1.0f;
      chip->scale = {sc, sc, 1};
    };
  }
}

// "Play vs Computer": the level, how many computers, and Play.
void build_computer_panel(eng::Engine& e, Object* canvas) {
  Object* card = nullptr;
  Object* root = ui::panel(e, "computer_panel", canvas, {920, 1240}, &card, "Play vs Computer");
  // The component sits on the panel's root and the lambdas below hold it as a raw pointer. They
  // belong to elements under that same root, so the component must stay there for as long as the
  // panel is in use.
  auto* cs = root->add<computer_setup>();
  cs->panel = root;
  const eng::Color soft{0.35f, 0.38f, 0.46f, 1};
  ui::text(e, "computer_level_title", card, "Level", ui::kCenter, {0, 380}, {800, 80}, 50, kInk, true);
  // Static storage lets the chip's lambda use the table without capturing it, long after this
  // function has returned. The order must match the labels and the index that the second lambda
  // returns: 0 easy, 1 normal, 2 hard.
  static const rules::Level kLevels[] = {rules::Level::Easy, rules::Level::Normal, rules::Level::Hard};
  chip_row(e, card, "level", {"Easy", "Normal", "Hard"}, 270, 240,
           [cs](int k) { cs->choose_level(kLevels[k]); },
           [cs] { return cs->level == rules::Level::Easy ? 0 : cs->level == rules::Level::Normal ? 1 : 2; });
  Object* blurb = ui::text(e, "computer_level_text", card, "", ui::kCenter, {0, 150}, {800, 80}, 40, soft);
  // The text starts empty and is picked from the current level on every frame, so no level change
  // has to notify it.
  blurb->add<every_frame>()->fn = [blurb, cs] {
    blurb->ui->text = cs->level == rules::Level::Easy     ? "A gentle start: it makes mistakes."
                      : cs->level == rules::Level::Normal ? "The classic computer."
                                                          : "Thinks ahead over the dice.";
  };
  ui::text(e, "computer_count_title", card, "Opponents", ui::kCenter, {0, 40}, {800, 80}, 50, kInk, true);
  // Chip indexes start at 0 and opponent counts at 1, so the two lambdas convert in opposite
  // directions: chip 2 chooses 3 opponents, and 3 opponents light chip 2. Change both together.
  chip_row(e, card, "opponents", {"1", "2", "3"}, -70, 200, [cs](int k) { cs->choose_opponents(k + 1); },
           [cs] { return cs->opponents - 1; });
  // The seats the match will have: the person's yellow, then the computers'.
  static const char* kSeatArt[3][4] = {{"yellow", "red", nullptr, nullptr},
                                       {"yellow", "green", "red", nullptr},
                                       {"yellow", "green", "red", "blue"}};
  // The four seats are centred 190 units apart, at x = -285, -95, 95 and 285. They are all made
  // once; the count only changes how each one looks.
  for (int i = 0; i < 4; ++i) {
    const float x = -285.0f + 190.0f * static_cast<float>(i);
    Object* pc = ui::image(e, "computer_seat_" + std::to_string(i), card, "pip_off", ui::kCenter, {x, -210}, {96, 96});
    Object* who = ui::text(e, "computer_seat_name_" + std::to_string(i), card, i == 0 ? "You" : "", ui::kCenter,
                           {x, -290}, {186, 60}, 29, soft, true);
    pc->add<every_frame>()->fn = [pc, who, cs, i] {
      // The row is the opponent count less one and the column is the seat. The clamp keeps the row
      // inside the table. With 2 opponents, row 1 gives yellow, green, red and a null, which is
      // drawn as a faded empty seat.
      const char* c = kSeatArt[std::clamp(cs->opponents, 1, 3) - 1][i];
      const std::string img = c ? std::string("piece_body_") + c : "pip_off";
      if (pc->ui->image != img) pc->ui->image = img;
      pc->ui->color = c ? eng::Color{1, 1, 1, 1} : eng::Color{0.55f, 0.6f, 0.7f, 0.35f};
      // Seat 0 keeps the "You" it was made with. A single rival is plain "Computer"; with more,
      // the seat index is the number, so seats 1 and 2 read "Computer 1" and "Computer 2".
      if (i > 0) who->ui->text = c ? (cs->opponents == 1 ? "Computer" : "Computer " + std::to_string(i)) : "";
    };
  }
  ui::button(e, "computer_play", card, "Play", ui::kCenter, {-190, -440}, {330, 140}, [cs] { cs->on_play(); }, kGreen);
  ui::button(e, "computer_cancel", card, "Back", ui::kCenter, {190, -440}, {330, 140}, [cs] { cs->close(); },
             {0.45f, 0.5f, 0.6f, 1});
}

void build_main_menu(eng::Engine& e) {
  ensure_process_objects(e);
  Object* canvas = backdrop(e);
  Object* o = e.create("Main_menu");
  // Both components are made before any button because the click lambdas capture their raw
  // pointers. Main_menu also receives handles to the panels and texts built below, so each of
  // those fields must be filled in here.
  auto* mm = o->add<Main_menu>();
  auto* bh = o->add<Button_Handler>();

  Object* ring = ui::image(e, "ring", canvas, "ring", ui::kTop, {0, -430}, {560, 560}, {1, 1, 1, 0.5f});
  ring->add<rotate_ring>();
  ui::image(e, "logo", canvas, "logo", ui::kTop, {0, -430}, {450, 450});
  ui::text(e, "title", canvas, "LUDO", ui::kTop, {0, -760}, {900, 150}, 130, {1, 1, 1, 1}, true);

  // The greeting; tapping it opens the name entry again.
  Object* name_btn = ui::button(e, "name_btn", canvas, "", ui::kTop, {0, -890}, {700, 110}, {},
                                {1, 1, 1, 0.16f});
  // The same text element is handed to the name entry further down, so the menu and the entry
  // share one greeting rather than each keeping a copy.
  mm->my_name = ui::text(e, "greeting", name_btn, "Hello, ", ui::kCenter, {-30, 0}, {560, 90}, 50, {1, 1, 1, 1},
                         true);
  ui::image(e, "name_edit", name_btn, "icon_edit", {1, 0.5f}, {-60, 0}, {70, 70});

  ui::button(e, "computer_btn", canvas, "Play vs Computer", ui::kCenter, {0, -90}, {760, 160},
             [bh] { bh->on_click_computer(); }, kOrange);
  ui::button(e, "local_btn", canvas, "Play with Friends", ui::kCenter, {0, -280}, {760, 160},
             [bh] { bh->on_click_local_multilayer(); }, kGreen);
  ui::button(e, "online_btn", canvas, "Play Online", ui::kCenter, {0, -470}, {760, 160},
             [bh] { bh->on_click_online_mul(); }, kPurple);

  // Four buttons of 150 units stand 250 apart, at x = -375, -125, 125 and 375. Their captions are
  // 240 wide, which just fits that spacing; a wider caption box would overlap its neighbour.
  const float row_y = 250;
  icon_with_caption(e, "rules_btn", canvas, "icon_help", "How to Play", ui::kBottom, {-375, row_y}, kBlue,
                    [bh] { bh->open_rules(); });
  icon_with_caption(e, "leaderboard_btn", canvas, "icon_trophy", "Leaderboard", ui::kBottom, {-125, row_y},
                    {0.93f, 0.68f, 0.13f, 1}, [bh] {
                      // The leaderboard is shown first, and the scores are then requested only if
                      // the online services object exists. Without it the button still opens the
                      // leaderboard.
                      bh->show_leader();
                      if (auto* ps = Private_services::instance.get()) ps->get_leader();
                    });
  icon_with_caption(e, "like_btn", canvas, "icon_star", "Rate Us", ui::kBottom, {125, row_y},
                    {0.89f, 0.3f, 0.42f, 1}, [bh] { bh->like_us(); });
  icon_with_caption(e, "share_btn", canvas, "icon_share", "Share", ui::kBottom, {375, row_y}, kTeal,
                    [mm] { mm->on_share(); });

  // The two sound buttons occupy the same spot, and each passes its own value to the same handler:
  // 1 from this one, 0 from the other. Main_menu holds both, so it can tell them apart.
  mm->sound_on_btn = ui::icon_button(e, "sound_on_btn", canvas, "icon_sound_on", ui::kTopRight, {-95, -95}, 120,
                                     [mm] { mm->on_sound_click(1); });
  mm->sound_off_btn = ui::icon_button(e, "sound_off_btn", canvas, "icon_sound_off", ui::kTopRight, {-95, -95},
                                      120, [mm] { mm->on_sound_click(0); });

  // Panels, above the buttons; the exit panel above them all, since the
  // back key opens it whatever is showing.
  Object* card = nullptr;
  // `card` is one variable reused for every panel: each call to ui::panel overwrites it.
  // Everything that belongs on a card must therefore be added before the next panel is made, or it
  // lands on the wrong one.
  mm->rateus_panel = ui::panel(e, "rateus_panel", canvas, {880, 760}, &card, "Enjoying Ludo?");
  // Five stars 110 units apart are centred on the card, at x from -220 to 220. They are plain
  // images, so tapping a star does nothing by itself; the two buttons below give the answer.
  for (int i = 0; i < 5; ++i)
    ui::image(e, "rateus_star" + std::to_string(i), card, "icon_star", ui::kCenter,
              {-220.0f + 110.0f * static_cast<float>(i), 130}, {100, 100}, {1, 0.78f, 0.18f, 1});
  ui::text(e, "rateus_text", card, "If you like the game, please rate it. It takes a moment and helps us a lot.",
           ui::kCenter, {0, -10}, {760, 130}, 44, kInk);
  panel_buttons(e, card, "rateus", "Rate Now", [mm] { mm->on_rateus_rateus(); }, kOrange, "Later",
                [mm] { mm->on_rateus_cancle(); }, -210);

  mm->update_panel = ui::panel(e, "update_panel", canvas, {880, 760}, &card, "Update");
  // The message is left empty here and its element is handed to Main_menu, which needs the handle
  // to fill it.
  mm->update_panel_text = ui::text(e, "update_text", card, "", ui::kCenter, {0, 40}, {760, 300}, 44, kInk);
  panel_buttons(e, card, "update", "Update", [mm] { mm->on_update_go(); }, kGreen, "Cancel",
                [mm] { mm->on_update_cancle(); }, -210);

  // The name entry: on screen at (0, 0), slid off below when confirmed.
  Object* www = ui::panel(e, "www_setting", canvas, {900, 820}, &card, "Your Name");
  // ui::panel leaves a panel closed at scale 0. This one is opened at once, so it covers the menu
  // from the first frame unless its component moves it away.
  www->scale = {1, 1, 1};
  auto* ws = www->add<www_settings>();
  ui::text(e, "www_hint", card, "Pick a name of at least 4 characters. It shows on the leaderboard.", ui::kCenter,
           {0, 150}, {780, 120}, 42, {0.35f, 0.38f, 0.46f, 1});
  // No helper in ui makes an input field, so the look is set by hand. The base image is the one
  // used for buttons, tinted pale, and the text colour is dark to stay readable on it.
  Object* in = ui::element(e, "www_input", card, eng::UiKind::Input, ui::kCenter, {0, -10}, {760, 130});
  in->ui->image = "button";
  in->ui->color = {0.93f, 0.94f, 0.97f, 1};
  in->ui->text_color = kInk;
  in->ui->font_size = 54;
  in->ui->placeholder = "Type your name";
  in->ui->max_chars = 20;
  ws->input = in;
  ws->ok = ui::button(e, "www_ok", card, "OK", ui::kCenter, {0, -220}, {420, 140}, [ws] { ws->on_ok(); }, kGreen);
  // The field refers to the OK button as its Enter target, so the button has to be created first.
  in->ui->enter_presses = ws->ok;
  ws->back = ui::group(e, "www_back", card);
  // Main_menu's greeting must already exist here; taken any earlier, this handle would be empty.
  ws->my_name = mm->my_name;
  mm->www_setting = www;
  mm->loading_panel = ui::panel(e, "loading_panel", canvas, {760, 560}, &card, "Please wait");
  Object* spin = ui::group(e, "loading_spin", card, ui::kCenter, {0, 20}, {170, 170});
  ui::image(e, "loading_arc", spin, "loading", ui::kCenter, {}, {170, 170}, kBlue);
  spin->add<loading>();
  // The text starts with Main_menu's own constant, and the element is handed over so that the menu
  // can replace the wording while the panel is in use.
  mm->loading_text = ui::text(e, "loading_text", card, Main_menu::kConnectingText, ui::kCenter, {0, -170},
                              {680, 90}, 48, kInk);

  // Later children of the canvas lie above earlier ones, so this position puts the computer panel
  // over the menu buttons and the name entry, but under the continue, rejoin and exit panels.
  build_computer_panel(e, canvas);

  mm->continue_panel = ui::panel(e, "continue_panel", canvas, {880, 760}, &card, "Welcome back");
  ui::image(e, "continue_icon", card, "piece_body_yellow", ui::kCenter, {0, 150}, {130, 130});
  ui::text(e, "continue_question", card, "Continue the last match?", ui::kCenter, {0, 40}, {780, 90}, 54, kInk, true);
  mm->continue_text = ui::text(e, "continue_text", card, "", ui::kCenter, {0, -55}, {780, 100}, 40,
                               {0.35f, 0.38f, 0.46f, 1});
  panel_buttons(e, card, "continue", "Continue", [mm] { mm->on_continue_yes(); }, kGreen, "New Game",
                [mm] { mm->on_continue_no(); }, -220);

  {
    // The rejoin component lives on an object of its own, not on the Main_menu object, and holds
    // its panel itself. The braces only limit the name `rj`; `card` is still the shared variable
    // and is overwritten here too.
    auto* rj = e.create("online_rejoin")->add<Online_rejoin>();
    rj->panel = ui::panel(e, "rejoin_panel", canvas, {880, 700}, &card, "Match in play");
    ui::image(e, "rejoin_icon", card, "icon_globe", ui::kCenter, {0, 130}, {130, 130});
    ui::text(e, "rejoin_question", card, "Rejoin your online match?", ui::kCenter, {0, 10}, {780, 90}, 52, kInk,
             true);
    panel_buttons(e, card, "rejoin", "Rejoin", [rj] { rj->on_rejoin(); }, kGreen, "Leave", [rj] { rj->on_leave(); },
                  -180);
  }

  // This panel must remain the last one added to the canvas to stay above the rest. A new panel
  // belongs before it.
  mm->exit_panel = ui::panel(e, "exit_panel", canvas, {860, 640}, &card, "Leaving?");
  ui::text(e, "exit_text", card, "Do you want to quit the game?", ui::kCenter, {0, 60}, {760, 100}, 50, kInk);
  panel_buttons(e, card, "exit", "Quit", [mm] { mm->on_exit(); }, {0.89f, 0.25f, 0.23f, 1}, "Stay",
                [mm] { mm->on_exit_close(); }, -140);

  // The greeting button was made with an empty click handler because the name entry did not exist
  // yet. Now that `ws` is set, the handler can be attached.
  name_btn->ui->on_click = [ws] { ws->on_name_click(); };
}

void build_local_setting(eng::Engine& e) {
  ensure_process_objects(e);
  Object* canvas = backdrop(e);
  Object* o = e.create("local_setting");
  auto* lc = o->add<LOcal>();
  auto* bh = o->add<Button_Handler>();

  ui::text(e, "title", canvas, "Play with Friends", ui::kTop, {0, -200}, {960, 140}, 96, {1, 1, 1, 1}, true);
  Object* card = ui::image(e, "card", canvas, "panel", ui::kCenter, {0, 145}, {940, 1010}, {1, 1, 1, 1}, true);
  ui::text(e, "how_many", card, "Players", ui::kTop, {0, -90}, {800, 90}, 60, kInk, true);
  // The setup disables the button of the current choice. It is drawn as the
  // chosen chip: bright and raised; the others are plain and tappable.
  Object** toggles[3] = {&lc->toggle_2, &lc->toggle_3, &lc->toggle_4};
  // The array holds the addresses of LOcal's fields, so writing through it in the loop fills
  // toggle_2, toggle_3 and toggle_4 in turn. Index i stands for i + 2 players, with the chips at x
  // = -260, 0 and 260.
  for (int i = 0; i < 3; ++i) {
    int n = i + 2;
    eng::Vec2 at{-260.0f + 260.0f * static_cast<float>(i), -220};
    Object* chip = ui::image(e, "chip_" + std::to_string(n), card, "button", ui::kTop, at, {200, 130});
    Object* num = ui::text(e, "chip_text_" + std::to_string(n), chip, std::to_string(n), ui::kCenter, {0, 6},
                           {180, 100}, 62, kBlue, true);
    Object* t = ui::button(e, "toggle_" + std::to_string(n), card, "", ui::kTop, at, {200, 130},
                           [lc, n] { lc->on_select(n); }, {1, 1, 1, 0});
    *toggles[i] = t;
    // The button's enabled flag is the only record of the choice that the chip reads. The
    // transparent button takes the taps while the chip and its number do the drawing, so all three
    // are captured.
    chip->add<every_frame>()->fn = [t, chip, num] {
      bool chosen = !t->ui->enabled;
      chip->ui->color = chosen ? kOrange : eng::Color{0.93f, 0.95f, 1, 1};
      num->ui->text_color = chosen ? eng::Color{1, 1, 1, 1} : kBlue;
      float s = chosen ? 1.08f : 1.0f;
      chip->scale = {s, s, 1};
    };
  }
  // Each row shows the colour its player gets for the chosen count; rows
  // nobody uses are grey.
  struct Tone {
    const char* name;
    eng::Color c;
  };
  // The tones are static because the per-frame lambdas use them after this function returns. They
  // are also compared by address to choose an image, so the tables must point at these objects and
  // never at copies.
  static const Tone kY{"Yellow", {0.97f, 0.77f, 0.14f, 1}}, kG{"Green", {0.19f, 0.66f, 0.31f, 1}},
      kR{"Red", {0.89f, 0.25f, 0.23f, 1}}, kBl{"Blue", {0.18f, 0.5f, 0.86f, 1}};
  auto tone_of = [](int row, int players) -> const Tone* {
    static const Tone* seats[3][4] = {{&kY, &kR, nullptr, nullptr}, {&kY, &kG, &kR, nullptr}, {&kY, &kG, &kR, &kBl}};
    // The row of the table is the player count less two. Three players and row 2 give seats[1][2],
    // which is red, while row 3 gives null. The clamp makes a count of 0, as the match against one
    // computer leaves it, read as two players.
    return seats[std::clamp(players, 2, 4) - 2][row];
  };
  // As with the toggles, these are addresses of LOcal's fields, in row order. The loop below
  // stores each new label and input straight into the component.
  Object** inputs[4] = {&lc->input_1, &lc->input_2, &lc->input_3, &lc->input_4};
  Object** labels[4] = {&lc->txt1, &lc->txt2, &lc->txt3, &lc->txt4};
  for (int i = 0; i < 4; ++i) {
    // Rows go down the card from y = -400 in steps of 165, so the last is at -895. With a field
    // height of 120 this leaves 45 units between fields.
    float y = -400.0f - 165.0f * static_cast<float>(i);
    Object* token = ui::image(e, "row_token_" + std::to_string(i + 1), card, "pip_off", ui::kTop, {-398, y}, {92, 92});
    *labels[i] = ui::text(e, "txt" + std::to_string(i + 1), card, "Player " + std::to_string(i + 1), ui::kTop,
                          {-226, y}, {224, 80}, 44, kInk, true);
    (*labels[i])->ui->align = eng::Align::Left;
    Object* in = ui::element(e, "input_" + std::to_string(i + 1), card, eng::UiKind::Input, ui::kTop, {160, y},
                             {530, 120});
    in->ui->image = "button";
    in->ui->color = {0.93f, 0.94f, 0.97f, 1};
    in->ui->text_color = kInk;
    in->ui->font_size = 50;
    in->ui->max_chars = 20;
    *inputs[i] = in;
    // The count is read from the static field on every frame, so a new choice recolours all four
    // rows without rebuilding them. `tone_of` captures nothing, and copying it into the lambda is
    // therefore enough to keep it usable.
    token->add<every_frame>()->fn = [token, in, i, tone_of] {
      const Tone* t = tone_of(i, Game_Manager::no_of_player);
      std::string img = t ? std::string("piece_body_") + (t == &kY ? "yellow" : t == &kG ? "green" : t == &kR ? "red" : "blue")
                          : "pip_off";
      // The image name is assigned only when it differs, although the check itself runs each
      // frame.
      if (token->ui->image != img) token->ui->image = img;
      token->ui->color = t ? eng::Color{1, 1, 1, 1} : eng::Color{0.55f, 0.6f, 0.7f, 0.6f};
      // A light wash of the row's colour in its field.
      eng::Color base{0.93f, 0.94f, 0.97f, 1};
      // The mix is 86% of the pale base and 14% of the row's colour. For yellow, red comes to 0.93
      // * 0.86 + 0.97 * 0.14 = 0.936 and blue to 0.97 * 0.86 + 0.14 * 0.14 = 0.854, so dark text
      // stays readable.
      in->ui->color = t ? eng::Color{base.r * 0.86f + t->c.r * 0.14f, base.g * 0.86f + t->c.g * 0.14f,
                                     base.b * 0.86f + t->c.b * 0.14f, 1}
                        : base;
      in->ui->placeholder = t ? std::string(t->name) + " player's name" : "Not playing";
    };
  }
  ui::button(e, "start_btn", canvas, "Start Match", ui::kBottom, {0, 330}, {700, 170}, [lc] { lc->on_submit(); },
             kGreen);
  ui::icon_button(e, "home_btn", canvas, "icon_home", ui::kTopLeft, {95, -95}, 120, [bh] { bh->go_to_home(); });
}

void build_rules(eng::Engine& e) {
  ensure_process_objects(e);
  Object* canvas = backdrop(e);
  Object* o = e.create("rules");
  auto* bh = o->add<Button_Handler>();
  // The page scrolls under a fixed bar that holds the title and the way home.
  struct Block {
    // Null marks the block that shows the picture instead of a line of text.
    const char* text;
    float h;  // canvas units
  };
  static const Block kBlocks[] = {
      {"Each player has four pieces waiting in a yard, the corner of their colour.", 130},
      {"Roll a 6 to bring a piece out of its yard onto its start square, beside the yard.", 130},
      {"Move a piece as many squares as the die shows, round the board and up your colour's column.", 190},
      {"A 6 gives another roll; a third 6 in a row loses the turn.", 130},
      {"Land on a rival piece to send it back to its yard, and roll again.", 130},
      {"Stars and start squares are safe: nobody is captured there.", 130},
      {"Land on two rival pieces on one square and all three go back to their yards: theirs and yours.", 190},
      {nullptr, 300},  // the picture
      {"Home is the centre of the board: a piece gets there with an exact roll.", 130},
      {"Bring all four pieces home to finish. The first to finish wins.", 130},
  };
  // The card's height is summed before anything is built, since the card is made at its final
  // size. The ten blocks take 1590 units and their gaps 240, so with this 80 for the margins the
  // total is 1910.
  float total = 80;
  for (const Block& b : kBlocks) total += b.h + 24;
  const float top_bar = 330;
  const float view = eng::kCanvasH - top_bar;
  Object* page = ui::group(e, "rules_page", canvas, ui::kTop, {0, -top_bar - 30}, {0, 0});
  // The pivot at the top edge makes the page hang down from its anchor. The card gets the same
  // pivot, so its top stays in place whatever height the blocks add up to.
  page->ui->pivot = {0.5f, 1};
  Object* card = ui::image(e, "card", page, "panel", ui::kTop, {0, 0}, {960, total}, {1, 1, 1, 1}, true);
  card->ui->pivot = {0.5f, 1};
  float y = -60;
  int n = 0;
  // `y` is the top edge of the current block and falls by its height plus 24. This must match the
  // sum above, or the blocks and the card's height drift apart. Elements are placed by their
  // centre, hence the y - b.h / 2.
  for (const Block& b : kBlocks) {
    if (b.text) {
      // `n` goes up inside this name, so the first text is "rule0" and the bullet beside it
      // "bullet1". The picture block does not advance the count.
      Object* t = ui::text(e, "rule" + std::to_string(n++), card, b.text, ui::kTop, {20, y - b.h / 2}, {800, b.h}, 44,
                           kInk);
      t->ui->align = eng::Align::Left;
      ui::image(e, "bullet" + std::to_string(n), card, "pip_off", ui::kTop, {-420, y - b.h / 2}, {30, 30},
                {0.97f, 0.6f, 0.18f, 1});
    } else {
      ui::image(e, "rule_picture", card, "rule_two_victims", ui::kTop, {0, y - b.h / 2}, {840, b.h});
    }
    y -= b.h + 24;
  }
  // The page starts 30 units below the bar, and the other 30 leaves the same margin under the card
  // when it is scrolled to the end. A page that fits gets a range of 0 instead of a negative one.
  page->add<scroll_drag>()->range = std::max(0.0f, total + 60 - view);
  // Its own root, so that its layer draws it (and its button) above the page.
  Object* bar = ui::image(e, "rules_bar", nullptr, "", ui::kTop, {0, -top_bar / 2}, {1080, top_bar},
                          {0.12f, 0.16f, 0.27f, 1}, true);
  // The bar also blocks taps, so the part of the page that scrolls beneath it cannot be touched
  // through it.
  bar->ui->layer = 1;
  ui::text(e, "title", bar, "How to Play", ui::kCenter, {0, -30}, {760, 140}, 96, {1, 1, 1, 1}, true);
  ui::icon_button(e, "home_btn", bar, "icon_home", ui::kTopLeft, {95, -95}, 120, [bh] { bh->go_to_home(); });
}

}  // namespace

// The names are the keys that scene loads use, so they must match the strings passed to
// load_scene_now, including the capital in "Main_menu".
void register_shell_scenes() {
  eng::register_scene("splash", build_splash);
  eng::register_scene("Main_menu", build_main_menu);
  eng::register_scene("local_setting", build_local_setting);
  eng::register_scene("rules", build_rules);
}

}  // namespace scenes
