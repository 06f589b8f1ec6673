// The online lobby: the ways into a match, and the waiting room.
#include <string>

#include "pieces/effects.h"
#include "scenes/common.h"
#include "scenes/ui.h"
#include "shell/online_lobby.h"

namespace scenes {

namespace {

using eng::Object;

// Channels are red, green, blue and alpha from 0 to 1. Dark ink and the muted tone are for text on
// the light cards; the rest mostly fill buttons.
const eng::Color kInk{0.16f, 0.18f, 0.26f, 1};
const eng::Color kMuted{0.35f, 0.38f, 0.46f, 1};
const eng::Color kOrange{0.96f, 0.55f, 0.18f, 1};
const eng::Color kGreen{0.18f, 0.66f, 0.32f, 1};
const eng::Color kBlue{0.18f, 0.5f, 0.86f, 1};
const eng::Color kPurple{0.52f, 0.33f, 0.82f, 1};
const eng::Color kTeal{0.1f, 0.62f, 0.64f, 1};
const eng::Color kGrey{0.45f, 0.5f, 0.6f, 1};

// Builds the first view under one root, so the whole choice can be switched off at once. Offsets
// inside the card count down from its top edge to each element's centre, hence the negative y
// values.
void build_choose(eng::Engine& e, Object* canvas, Online_lobby* lb) {
  Object* view = ui::fill(e, "lobby_choose", canvas);
  lb->choose_view = view;
  Object* card = ui::image(e, "lobby_choose_card", view, "panel", ui::kCenter, {0, 40}, {940, 1160}, {1, 1, 1, 1}, true);
  ui::text(e, "quick_title", card, "Quick Match", ui::kTop, {0, -100}, {800, 90}, 60, kInk, true);
  ui::text(e, "quick_hint", card, "Play with whoever comes first.", ui::kTop, {0, -170}, {800, 60}, 38, kMuted);
  // The number passed to on_quick must agree with the label. Two 390-wide buttons at -215 and 215
  // cover -410 to -20 and 20 to 410, which matches the 820-wide Create Room button below.
  ui::button(e, "quick_2", card, "2 Players", ui::kTop, {-215, -290}, {390, 150}, [lb] { lb->on_quick(2); }, kOrange);
  ui::button(e, "quick_4", card, "4 Players", ui::kTop, {215, -290}, {390, 150}, [lb] { lb->on_quick(4); }, kGreen);
  // The ink colour at 0.12 alpha, four units high, gives a faint line between the two halves of
  // the card.
  ui::image(e, "lobby_rule", card, "", ui::kTop, {0, -420}, {800, 4}, {0.16f, 0.18f, 0.26f, 0.12f});
  ui::text(e, "room_title", card, "Private Room", ui::kTop, {0, -500}, {800, 90}, 60, kInk, true);
  ui::text(e, "room_hint", card, "Make a room and share its code, or type a friend's.", ui::kTop, {0, -570},
           {820, 60}, 38, kMuted);
  ui::button(e, "create_room", card, "Create Room", ui::kTop, {0, -690}, {820, 150}, [lb] { lb->on_create(); },
             kPurple);
  // The field covers -410 to 130 and Join covers 160 to 410, so the pair keeps the card's 820-wide
  // column; widen one only by narrowing the other.
  Object* in = ui::element(e, "room_code_input", card, eng::UiKind::Input, ui::kTop, {-140, -870}, {540, 140});
  in->ui->image = "button";
  in->ui->color = {0.93f, 0.94f, 0.97f, 1};
  in->ui->text_color = kInk;
  in->ui->font_size = 64;
  in->ui->placeholder = "Room code";
  // Six letters and digits: the lobby cleans what is typed or pasted.
  lb->code_input = in;
  lb->join_btn = ui::button(e, "join_room", card, "Join", ui::kTop, {285, -870}, {250, 140}, [lb] { lb->on_join(); },
                            kBlue);
  // Enter in the field stands for a press of Join, so this has to follow the button's creation.
  in->ui->enter_presses = lb->join_btn;
  lb->message = ui::text(e, "lobby_message", card, "", ui::kTop, {0, -1040}, {840, 130}, 40, kMuted, true);
}

// Builds the second view and hands its changing parts to the lobby through pointers. Title, code,
// count, names and status start as empty text.
void build_waiting(eng::Engine& e, Object* canvas, Online_lobby* lb) {
  Object* view = ui::fill(e, "lobby_wait", canvas);
  lb->wait_view = view;
  Object* card = ui::image(e, "lobby_wait_card", view, "panel", ui::kCenter, {0, 90}, {940, 1260}, {1, 1, 1, 1}, true);
  lb->wait_title = ui::text(e, "wait_title", card, "", ui::kTop, {0, -100}, {860, 90}, 60, kInk, true);

  // A room's code, large enough to read out across a table.
  Object* box = ui::group(e, "room_code_box", card, ui::kTop, {0, -330}, {860, 330});
  lb->code_box = box;
  ui::text(e, "room_code_caption", box, "Room code", ui::kCenter, {0, 120}, {600, 60}, 38, kMuted, true);
  Object* plate = ui::image(e, "room_code_plate", box, "button", ui::kCenter, {0, 20}, {620, 150},
                            {0.93f, 0.95f, 1, 1});
  lb->code_text = ui::text(e, "room_code", plate, "", ui::kCenter, {0, 4}, {600, 140}, 110, kBlue, true);
  ui::button(e, "room_share", box, "Share", ui::kCenter, {0, -125}, {360, 110}, [lb] { lb->on_share(); }, kTeal);

  // The seats move up into the code's place when there is no code.
  Object* seats = ui::fill(e, "lobby_seats", card);
  // The group fills the card, so its children use the card's own offsets, and moving it shifts the
  // count and all four rows together. The spinner and status hang from the card instead and stay
  // put.
  lb->seats_group = seats;
  lb->count_text = ui::text(e, "seat_count", seats, "", ui::kTop, {0, -590}, {400, 100}, 80, kOrange, true);
  ui::text(e, "seat_count_caption", seats, "players", ui::kTop, {0, -660}, {400, 50}, 36, kMuted, true);
  // Rows are 100 apart, at -760, -860, -960 and -1060. Mark and name share an index, so slot i is
  // one row in both arrays.
  for (size_t i = 0; i < 4; ++i) {
    const float y = -760.0f - 100.0f * static_cast<float>(i);
    lb->slot_marks[i] = ui::image(e, "slot_mark_" + std::to_string(i), seats, "piece_body_yellow", ui::kTop,
                                  {-300, y}, {80, 80});
    Object* n = ui::text(e, "slot_name_" + std::to_string(i), seats, "", ui::kTop, {60, y}, {620, 80}, 48, kInk, true);
    // The text box starts at 60 - 310 = -250 and the mark ends at -260, so left alignment keeps
    // short names beside their mark.
    n->ui->align = eng::Align::Left;
    lb->slot_names[i] = n;
  }
  Object* spin = ui::group(e, "wait_spin", card, ui::kTop, {0, -1010}, {130, 130});
  ui::image(e, "wait_spin_arc", spin, "loading", ui::kCenter, {}, {130, 130}, kBlue);
  spin->add<loading>();
  lb->spinner = spin;
  lb->status_text = ui::text(e, "wait_status", card, "", ui::kTop, {0, -1170}, {860, 110}, 40, kMuted, true);

  // Both buttons hang from the view, not the card, so they keep to the bottom of the screen yet
  // still vanish with the waiting room.
  lb->start_btn = ui::button(e, "room_start", view, "Start", ui::kBottom, {-200, 230}, {360, 150},
                             [lb] { lb->on_start(); }, kGreen);
  lb->leave_btn = ui::button(e, "lobby_leave", view, "Leave", ui::kBottom, {200, 230}, {360, 150},
                             [lb] { lb->on_leave(); }, kGrey);
}

// The lobby component must exist before any button, since the handlers capture its pointer. Title
// and home button sit on the canvas, outside both views, so they remain whichever is shown.
void build_online_lobby(eng::Engine& e) {
  ensure_process_objects(e);
  Object* canvas = backdrop(e);
  Object* o = e.create(Online_lobby::kScene);
  auto* lb = o->add<Online_lobby>();
  ui::text(e, "title", canvas, "Play Online", ui::kTop, {0, -200}, {960, 140}, 96, {1, 1, 1, 1}, true);
  ui::icon_button(e, "home_btn", canvas, "icon_home", ui::kTopLeft, {95, -95}, 120, [lb] { lb->on_home(); });
  build_choose(e, canvas, lb);
  build_waiting(e, canvas, lb);
  // Hidden only after build_waiting has set the pointer; the scene therefore opens on the choice
  // of match.
  lb->wait_view->set_active(false);
}

}  // namespace

void register_online_scenes() { eng::register_scene(Online_lobby::kScene, build_online_lobby); }

}  // namespace scenes
