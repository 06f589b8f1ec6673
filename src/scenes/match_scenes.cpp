// The two match scenes, "computer" and "Gameplay", built by one builder.
#include <algorithm>
#include <string>
#include <vector>

#include "ai/computer_ai.h"
#include "match/board_controller.h"
#include "match/online_board.h"
#include "match/online_link.h"
#include "online/online_session.h"
#include "pieces/camera.h"
#include "pieces/effects.h"
#include "pieces/match_cues.h"
#include "pieces/records.h"
#include "scenes/board.h"
#include "scenes/common.h"
#include "scenes/ui.h"
#include "shell/game_manager.h"

namespace scenes {

namespace {

using board::Colour;
using eng::Object;
using eng::Vec2;
using eng::Vec3;

eng::Color tone(Colour c) {
  switch (c) {
    case Colour::Yellow: return {0.97f, 0.77f, 0.14f, 1};
    case Colour::Green: return {0.19f, 0.66f, 0.31f, 1};
    case Colour::Red: return {0.89f, 0.25f, 0.23f, 1};
    case Colour::Blue: return {0.18f, 0.5f, 0.86f, 1};
  }
  return {};
}

std::string cname(Colour c) { return board::kColourName[static_cast<size_t>(c)]; }

Object* sprite(eng::Engine& e, const std::string& name, Object* parent, const std::string& img, Vec3 pos, Vec2 size,
               int order) {
  Object* o = e.create(name, parent);
  o->local_position = pos;
  o->sprite = std::make_unique<eng::Sprite>();
  o->sprite->image = img;
  o->sprite->size = size;
  o->sprite->order = order;
  return o;
}

// A piece template: the body with three child visuals (0 its mark, 1 the
// halo shown while it may move, 2 the ring tinted by the highlight).
eng::Template piece_template(Colour c, int template_id) {
  return [c, template_id](eng::Engine& e, Vec3 pos) {
    const float s = 2.9f;
    Object* p = sprite(e, cname(c) + "_token", nullptr, "piece_body_" + cname(c), pos, {s, s}, 20);
    p->scale = {BoardController::kScale, BoardController::kScale, BoardController::kScale};
    p->sprite->tappable = true;
    sprite(e, "mark", p, "piece_mark_" + cname(c), {}, {s, s}, 22);
    Object* halo = sprite(e, "halo", p, "piece_halo", {}, {s * 1.25f, s * 1.25f}, 19);
    halo->set_active(false);
    Object* ring = sprite(e, "ring", p, "piece_ring", {}, {s, s}, 23);
    ring->sprite->tint = {0, 0, 0, 1};
    auto* t = p->add<token>();
    t->token_id = template_id;
    return p;
  };
}

// Half a second of tumbling faces; its end calls the die's `stop`.
std::unique_ptr<eng::FrameAnimation> roll_animation() {
  auto a = std::make_unique<eng::FrameAnimation>();
  for (int k = 0; k < 2; ++k)
    for (int f = 1; f <= 6; ++f) a->frames.push_back("die_roll_" + std::to_string(f));
  a->frame_time = 1.0f / 24;
  a->on_end = "stop";
  return a;
}

// Canvas pixels (y down from the top) to world units in the resting view.
constexpr float kUnit = eng::kCanvasH / (2 * NewBehaviourScript::kRestSize);
Vec3 at_canvas(float x, float y) { return {(x - eng::kCanvasW / 2) / kUnit, (eng::kCanvasH / 2 - y) / kUnit, 0}; }
Vec2 px(float w, float h) { return {w / kUnit, h / kUnit}; }

// A seat's card in the frame around the board: the avatar at the outer end,
// the name above four pips for the pieces home, and in the local match the
// die holder beside it, towards the middle. The root is pinned to the screen
// and catches taps over the card, so a zoomed board under it is not tapped.
struct Frame {
  Object* root;
  SeatFrame seat;
  Vec3 holder;  // local position for the die holder
  Vec3 avatar;  // local position of the avatar
};

Frame seat_frame(eng::Engine& e, Colour c, Vec3 centre, bool outer_left) {
  Frame f{};
  const float dir = outer_left ? 1.0f : -1.0f;  // from the outer end inwards
  f.root = sprite(e, cname(c) + "_frame", nullptr, "seat_card", centre, px(490, 170), 44);
  f.root->sprite->visible = false;
  f.root->sprite->tappable = true;
  f.root->add<screen_pin>();
  f.seat.colour = cname(c);
  // The card spans 330 px from the outer end; the holder stands beyond it.
  const float card_x = -80.0f * dir;
  f.seat.glow = sprite(e, "glow", f.root, "seat_glow", {card_x / kUnit, 0, 0}, px(390, 180), 1);
  f.seat.glow->sprite->visible = false;
  f.seat.card = sprite(e, "card", f.root, "seat_card", {card_x / kUnit, 0, 0}, px(330, 120), 2);
  const float avatar_x = card_x - 107 * dir;
  f.seat.avatar = sprite(e, "avatar", f.root, "avatar_" + cname(c), {avatar_x / kUnit, 0, 0}, px(112, 112), 3);
  f.avatar = {avatar_x / kUnit, 0, 0};
  Object* ini = e.create("initial", f.root);
  ini->local_position = {(avatar_x - 3 * dir) / kUnit, -3 / kUnit, 0};
  ini->label = std::make_unique<eng::Label>();
  ini->label->height = 46 / kUnit;
  ini->label->order = 4;
  ini->label->max_width = 60 / kUnit;
  f.seat.initial = ini;
  const float text_x = card_x + 57 * dir;
  for (int i = 0; i < 4; ++i) {
    Object* pip = sprite(e, "pip" + std::to_string(i), f.root, "pip_off",
                         {(text_x + (-54.0f + 36.0f * static_cast<float>(i))) / kUnit, -27 / kUnit, 0}, px(34, 34), 5);
    f.seat.pips.push_back(pip);
  }
  Object* name = e.create(cname(c) + "_mesh", f.root);
  name->local_position = {text_x / kUnit, 20 / kUnit, 0};
  name->label = std::make_unique<eng::Label>();
  name->label->height = 40 / kUnit;
  name->label->color = {1, 1, 1, 1};
  name->label->max_width = 194 / kUnit;
  name->label->order = 10;
  f.seat.name = name;
  f.holder = {(card_x + 252 * dir) / kUnit, 0, 0};
  return f;
}

struct Seats {
  std::vector<Object*>* borders;
  Object** win_object;
  Object** die;
  Object** mesh;
  eng::Template* tmpl;
};

// An online seat's clock around its avatar, and the tag that says the seat
// is away, left or the computer's, over the foot of the avatar.
online_board::SeatMarks online_marks(eng::Engine& e, const Frame& f, bool outer_left) {
  online_board::SeatMarks m;
  m.name = f.seat.name;
  m.ring = sprite(e, "clock_ring", f.root, "clock_ring_24", f.avatar, px(150, 150), 6);
  m.ring->sprite->visible = false;
  const float dir = outer_left ? 1.0f : -1.0f;
  m.tag = sprite(e, "seat_tag", f.root, "pill", f.avatar + Vec3{44 * dir / kUnit, -62 / kUnit, 0}, px(196, 46), 7);
  Object* t = e.create("seat_tag_text", m.tag);
  t->local_position = {0, 1 / kUnit, 0};
  t->label = std::make_unique<eng::Label>();
  t->label->height = 23 / kUnit;
  t->label->max_width = 170 / kUnit;
  t->label->color = {0.1f, 0.12f, 0.2f, 1};
  t->label->order = 8;
  m.tag_text = t;
  m.tag->set_active(false);
  return m;
}

void build_match(eng::Engine& e, int mode, bool online = false) {
  ensure_process_objects(e);
  const bool local = mode == 1;
  if (online) {
    // The service's seats, on the local match's board for as many.
    size_t seats = 2;
    if (Game_Manager::online_start) {
      seats = Game_Manager::online_start->seats.size();
    } else if (Online_session* os = Online_session::instance.get(); os && os->client()) {
      match::OnlineStart st;
      std::string why;
      if (match::start_of(*os->client(), &st, &why)) seats = st.seats.size();
    }
    Game_Manager::no_of_player = std::clamp(static_cast<int>(seats), 2, 4);
    Game_Manager::computer_opponents = 0;
  }

  Object* cam = e.create("Main Camera");
  cam->local_position = {0, 0, -10};
  cam->camera = std::make_unique<eng::Camera>();
  cam->camera->ortho_size = 7.06f;
  cam->camera->background = {0.11f, 0.14f, 0.22f, 1};
  auto* nb = cam->add<NewBehaviourScript>();
  nb->orthoZoomSpeed = 0.01f;  // pinch in window pixels: 100 px of pinch is one world unit of size

  // The backdrop stays put while the board zooms.
  sprite(e, "background", nullptr, "bg", {0, 0, 0}, {9, 16}, -10)->add<screen_pin>();
  // Colours that sit out this match fade on the board.
  int in_play = local ? Game_Manager::no_of_player : 2;
  const char* board_art = in_play == 2 ? "board_2" : in_play == 3 ? "board_3" : "board";
  Object* board_obj = sprite(e, "board", nullptr, board_art, {0, 0, 0},
                             {board::kBoardSpriteSize, board::kBoardSpriteSize}, 0);
  nb->object_1 = board_obj;

  Object* ctl = e.create("BoardController");
  auto* bc = ctl->add<BoardController>();
  bc->mode = mode;
  online_board* ob = nullptr;
  if (online) {
    ob = e.create("online_board")->add<online_board>();
    ob->bc = bc;
    ob->marks.resize(4);
    bc->remote = ob;
    ob->object()->add<online_match_link>()->board = ob;
  }
  board::build_squares(e, *bc);
  for (int v = 1; v <= 6; ++v) bc->dice_Sprite_List.push_back("die_" + std::to_string(v));
  bc->win_object_sprite_list = {"badge_1", "badge_2", "badge_3"};

  bc->template_yellow_token = piece_template(Colour::Yellow, 1);
  bc->template_green_token = piece_template(Colour::Green, 2);
  bc->template_red_token = piece_template(Colour::Red, 3);
  bc->template_blue_token = piece_template(Colour::Blue, 4);

  Seats seats[4] = {
      {&bc->yellow_borders, &bc->yellow_win_object, &bc->yellowe_dice, &bc->yellow_mesh, &bc->template_yellow_token},
      {&bc->green_borders, &bc->green_win_object, &bc->green_dice, &bc->green_mesh, &bc->template_green_token},
      {&bc->red_borders, &bc->red_win_object, &bc->red_dice, &bc->red_mesh, &bc->template_red_token},
      {&bc->blue_borders, &bc->blue_win_object, &bc->blue_dice, &bc->blue_mesh, &bc->template_blue_token},
  };

  std::vector<SeatFrame> frames(4);
  for (int ci = 0; ci < 4; ++ci) {
    auto c = static_cast<Colour>(ci);
    Vec3 yc = board::yard_centre(c);
    Seats& s = seats[ci];
    // Seat borders: a frame around the yard (and the die holder in the local match).
    Object* frame = sprite(e, cname(c) + "_border", nullptr, "border", yc, {3.35f, 3.35f}, 5);
    frame->sprite->tint = {1, 1, 1, 0};  // white reads on every yard colour
    frame->sprite->visible = false;
    frame->add<border_shine>();
    s.borders->push_back(frame);

    Object* badge = sprite(e, cname(c) + "_win_object", nullptr, "badge_1", yc, {2.1f, 2.1f}, 40);
    badge->set_active(false);
    *s.win_object = badge;

    // Each seat's card sits at its yard's corner of the screen; against the
    // computer its card shares the top bar, between the buttons.
    bool top = c == Colour::Green || c == Colour::Red;
    bool left = c == Colour::Yellow || c == Colour::Green;
    if (!local && (c == Colour::Green || c == Colour::Blue)) continue;
    Vec3 centre = local ? at_canvas(left ? 261.0f : 819.0f, top ? 285.0f : 1635.0f)
                        : (top ? at_canvas(660, 245) : at_canvas(261, 1635));
    Frame f = seat_frame(e, c, centre, left);
    frames[static_cast<size_t>(ci)] = f.seat;
    if (ob) ob->marks[static_cast<size_t>(ci)] = online_marks(e, f, left);
    if (local) {
      // Colours that sit out this match have no card; their dice stay hidden.
      bool plays = c == Colour::Yellow || c == Colour::Red || (c == Colour::Green && in_play >= 3) ||
                   (c == Colour::Blue && in_play == 4);
      f.root->set_active(plays);
      Object* holder =
          sprite(e, cname(c) + "_dice_holder", f.root, "die_holder_" + cname(c), f.holder, px(150, 150), 42);
      Object* hb = sprite(e, cname(c) + "_holder_border", f.root, "border", f.holder, px(194, 194), 41);
      hb->sprite->tint = {tone(c).r, tone(c).g, tone(c).b, 0};
      hb->sprite->visible = false;
      hb->add<border_shine>();
      s.borders->push_back(hb);

      Object* d = sprite(e, cname(c) == "yellow" ? "yellowe_dice" : cname(c) + "_dice", holder, "die_1", {},
                         px(104, 104), 45);
      d->sprite->tappable = true;
      d->anim = roll_animation();
      d->add<dice>();
      Object* mark = sprite(e, "forfeit", d, "forfeit", {0.45f, 0.45f, 0}, {0.7f, 0.7f}, 47);
      mark->set_active(false);
      *s.die = d;
      *s.mesh = f.seat.name;
    } else {
      f.seat.name->label->text = c == Colour::Yellow ? (Game_Manager::my_name.empty() ? "You" : Game_Manager::my_name)
                                                     : "Computer";
    }
  }

  // ---- screen layout
  Object* canvas = ui::fill(e, "Canvas", nullptr);

  // Top bar: pause and sound; against the computer it sits below the banner's strip.
  Object* bar = ui::group(e, "top_bar", canvas, ui::kTop, {0, local ? -85.0f : -245.0f}, {1080, 140});
  ui::icon_button(e, "pause_btn", bar, "icon_pause", {0, 0.5f}, {95, 0}, 120, [bc] { bc->opn_paused(); });
  bc->sound_on_btn =
      ui::icon_button(e, "sound_on_btn", bar, "icon_sound_on", {1, 0.5f}, {-95, 0}, 120, [bc] { bc->on_sound_click(1); });
  bc->sound_off_btn = ui::icon_button(e, "sound_off_btn", bar, "icon_sound_off", {1, 0.5f}, {-95, 0}, 120,
                                      [bc] { bc->on_sound_click(0); });

  // The computer match's die, its prompt and the seat names.
  bc->base_ui = ui::group(e, "base_ui", canvas);
  bc->base_ui->ui->anchor_min = {0, 0};
  bc->base_ui->ui->anchor_max = {1, 1};
  // A glow behind the die while it waits for the person's tap.
  Object* die_glow = ui::image(e, "die_glow", bc->base_ui, "glow", ui::kBottom, {0, 190}, {340, 340},
                               {0.97f, 0.77f, 0.14f, 0.8f});
  die_glow->ui->visible = false;
  Object* die_btn = ui::button(e, "die_object", bc->base_ui, "", ui::kBottom, {0, 190}, {220, 220},
                               [bc] { bc->on_dice_click(); }, {1, 1, 1, 1}, "die_1");
  die_btn->anim = roll_animation();
  die_btn->add<anim_script>();
  bc->die_object = die_btn;
  Object* arrow_anchor = ui::group(e, "arrow_anchor", bc->base_ui, ui::kBottom, {0, 290}, {0, 0});
  Object* arr = ui::image(e, "arrow", arrow_anchor, "arrow", ui::kCenter, {0, 60}, {96, 96},
                          {0.97f, 0.77f, 0.14f, 1});
  arr->add<arrow>();
  arr->set_active(false);
  bc->arrow = arr;

  // Forfeit cross: on the die against the computer, mid-screen in the local match.
  bc->cross = local ? ui::image(e, "cross", canvas, "cross", ui::kCenter, {0, 0}, {300, 300})
                    : ui::image(e, "cross", die_btn, "cross", ui::kCenter, {0, 0}, {200, 200});
  bc->cross->set_active(false);

  // Short notes on the board ("Your turn", "No move", ...): above the board,
  // below the panels, and never in the way of a tap.
  Object* pill = ui::group(e, "cue_pill", canvas, ui::kCenter, {0, 0}, {620, 130});
  ui::image(e, "cue_pill_bg", pill, "pill", ui::kCenter, {}, {620, 130});
  Object* pill_text = ui::text(e, "cue_pill_text", pill, "", ui::kCenter, {0, 4}, {540, 90}, 54, {0, 0, 0, 1}, true);

  // Panels.
  Object* card = nullptr;
  bc->paused = ui::panel(e, "paused", canvas, {860, 720}, &card, "Paused");
  ui::button(e, "resume_btn", card, "Resume", ui::kCenter, {0, 40}, {560, 150}, [bc] { bc->close_paused(); },
             {0.18f, 0.66f, 0.32f, 1});
  if (ob)
    ui::button(e, "home_btn", card, "Leave Match", ui::kCenter, {0, -170}, {560, 150}, [ob] { ob->ask_leave(); });
  else
    ui::button(e, "home_btn", card, "Main Menu", ui::kCenter, {0, -170}, {560, 150}, [bc] { bc->go_to_intro(); });

  bc->game_over_panel = ui::panel(e, "game_over_panel", canvas, {900, 820}, &card, "Game Over");
  bc->computer_gameover_text1 = ui::text(e, "computer_gameover_text1", card, "", ui::kCenter, {0, 150}, {780, 110}, 70,
                                         {0.16f, 0.18f, 0.26f, 1}, true);
  bc->computer_gameover_text2 =
      ui::text(e, "computer_gameover_text2", card, "", ui::kCenter, {0, 30}, {780, 90}, 56, {0.35f, 0.38f, 0.45f, 1});
  // Again in the same scene: the two-colour match, or the one against several computers.
  ui::button(e, "again_btn", card, "Play Again", ui::kCenter, {0, -140}, {560, 140},
             [&e] { e.load_scene(e.scene_name()); }, {0.18f, 0.66f, 0.32f, 1});
  ui::button(e, "menu_btn", card, "Main Menu", ui::kCenter, {0, -300}, {560, 140}, [bc] { bc->go_to_intro(); });
  {
    Object* medal = ui::image(e, "medal", card, "badge_1", ui::kTop, {0, 30}, {190, 190});
    auto* cel = bc->game_over_panel->add<celebrate>();
    cel->layer = canvas;
    cel->card = card;
    cel->medal = medal;
    // The person's win; against the computer a loss only shines.
    cel->cheer = [bc] { return bc->turn == 0; };
  }

  bc->game_over_panel_4 = ui::panel(e, "game_over_panel_4", canvas, {900, 1040}, &card, "Results");
  Object** lines[4] = {&bc->_4_gameover_text1, &bc->_4_gameover_text2, &bc->_4_gameover_text3,
                       &bc->_4_gameover_text4};
  for (int i = 0; i < 4; ++i)
    *lines[i] = ui::text(e, "_4_gameover_text" + std::to_string(i + 1), card, "", ui::kCenter,
                         {0, 300.0f - 105.0f * static_cast<float>(i)}, {780, 95}, 58, {0.16f, 0.18f, 0.26f, 1},
                         i == 0);
  ui::button(e, "again4_btn", card, "Play Again", ui::kCenter, {0, -200}, {560, 140},
             [&e] { e.load_scene("Gameplay"); }, {0.18f, 0.66f, 0.32f, 1});
  ui::button(e, "menu4_btn", card, "Main Menu", ui::kCenter, {0, -370}, {560, 140}, [bc] { bc->go_to_intro(); });
  {
    Object* medal = ui::image(e, "medal4", card, "badge_1", ui::kTop, {0, 30}, {190, 190});
    auto* cel = bc->game_over_panel_4->add<celebrate>();
    cel->layer = canvas;
    cel->card = card;
    cel->medal = medal;
  }

  bc->left_panel = ui::panel(e, "left_panel", canvas, {860, 600}, &card, "Match Left");
  Object* left_text =
      ui::text(e, "left_text", card, "A player has left the match.", ui::kCenter, {0, 40}, {760, 150}, 50);
  ui::button(e, "left_home", card, "Main Menu", ui::kCenter, {0, -150}, {560, 140},
             [bc, ob] { ob ? ob->to_menu() : bc->leave_game(); });

  if (ob) {
    left_text->ui->font_size = 56;
    ob->left_text = left_text;
    // The line is being tried again behind it; the back key still leaves.
    bc->disconect_panel = ui::panel(e, "disconect_panel", canvas, {860, 600}, &card, "Connection Lost");
    ui::text(e, "disc_text", card, "Connection lost.\nReconnecting...", ui::kCenter, {0, 10}, {760, 160}, 54);
    Object* spin = ui::image(e, "disc_spinner", card, "loading", ui::kCenter, {0, -170}, {120, 120},
                             {0.96f, 0.55f, 0.18f, 1});
    spin->add<rotate_ring>();

    ob->confirm_panel = ui::panel(e, "confirm_leave_panel", canvas, {860, 640}, &card, "Leave the match?");
    ui::text(e, "confirm_text", card, "The computer plays your seat\nfrom now on.", ui::kCenter, {0, 60},
             {760, 150}, 50, {0.35f, 0.38f, 0.45f, 1});
    ui::button(e, "confirm_leave", card, "Leave", ui::kCenter, {0, -100}, {560, 140}, [ob] { ob->confirm_leave(); },
               {0.86f, 0.27f, 0.24f, 1});
    ui::button(e, "confirm_stay", card, "Stay", ui::kCenter, {0, -255}, {560, 140}, [ob] { ob->cancel_leave(); },
               {0.18f, 0.66f, 0.32f, 1});

    ob->end_panel = ui::panel(e, "online_end_panel", canvas, {900, 1120}, &card, "Match Over");
    for (int i = 0; i < 4; ++i)
      ob->end_lines.push_back(ui::text(e, "online_end_line" + std::to_string(i + 1), card, "", ui::kCenter,
                                       {0, 300.0f - 95.0f * static_cast<float>(i)}, {780, 90}, 56,
                                       {0.16f, 0.18f, 0.26f, 1}, i == 0));
    ob->end_rating = ui::text(e, "online_end_rating", card, "", ui::kCenter, {0, -110}, {780, 80}, 50,
                              {0.35f, 0.38f, 0.45f, 1}, true);
    ob->end_dice = ui::text(e, "online_end_dice", card, "", ui::kCenter, {0, -195}, {780, 80}, 46,
                            {0.13f, 0.55f, 0.27f, 1}, true);
    ui::button(e, "online_end_menu", card, "Main Menu", ui::kCenter, {0, -370}, {560, 140}, [ob] { ob->to_menu(); });
    Object* medal = ui::image(e, "online_medal", card, "badge_1", ui::kTop, {0, 30}, {190, 190});
    auto* cel = ob->end_panel->add<celebrate>();
    cel->layer = canvas;
    cel->card = card;
    cel->medal = medal;
    cel->cheer = [ob] { return !ob->order().empty() && ob->order()[0] == ob->my_seat(); };
  } else {
    bc->disconect_panel = ui::panel(e, "disconect_panel", canvas, {860, 600}, &card, "Disconnected");
    ui::text(e, "disc_text", card, "The connection was lost.", ui::kCenter, {0, 40}, {760, 100}, 50);
    ui::button(e, "disc_close", card, "OK", ui::kCenter, {0, -150}, {560, 140},
               [bc] { bc->close_disconect_panel(); });
  }

  if (!online && (!local || Game_Manager::computer_opponents > 0)) {
    Object* ai = e.create("computer_ai");
    ai->add<computer_ai>();
  }

  Object* cues_obj = e.create("match_cues");
  auto* cues = cues_obj->add<match_cues>();
  cues->bc = bc;
  static const std::vector<Colour> kSeatColours[] = {
      {Colour::Yellow, Colour::Red}, {Colour::Yellow, Colour::Green, Colour::Red},
      {Colour::Yellow, Colour::Green, Colour::Red, Colour::Blue}};
  for (Colour c : kSeatColours[std::clamp(in_play, 2, 4) - 2]) cues->seats.push_back(frames[static_cast<size_t>(c)]);
  cues->die_button = local ? nullptr : die_btn;
  cues->die_glow = local ? nullptr : die_glow;
  cues->pill = pill;
  cues->pill_text = pill_text;
}

}  // namespace

void register_match_scenes() {
  eng::register_scene("computer", [](eng::Engine& e) { build_match(e, 2); });
  eng::register_scene("Gameplay", [](eng::Engine& e) { build_match(e, 1); });
  eng::register_scene("online_match", [](eng::Engine& e) { build_match(e, 1, true); });
}

}  // namespace scenes
