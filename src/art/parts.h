// Internal: the drawing routines behind the catalog, and the pieces they
// share (palette, seat emblems, die, pawns).
#pragma once

#include "art/canvas.h"

namespace art::detail {

enum Seat { kYellow = 0, kGreen = 1, kRed = 2, kBlue = 3 };
Col seat_col(int seat);
// A deep shade of the seat colour for recesses and sides (plain darkening
// turns yellow olive).
Col seat_deep(int seat);

// Each seat's emblem in local units (about radius 1 around the origin):
// yellow star, green triangle, red ring, blue diamond.
float sd_emblem(int seat, V2 p);

// Reusable elements. `place` maps the element's local units to pixels.
// Die: half-size 1 around the origin.
// `lean` moves the top face off centre, so more of one side shows (a tilt).
void die_art(Canvas& cv, const Affine& place, int face, bool with_shadow = true, V2 lean = {0, -0.06f});
// Top-down token: body radius 1 around the origin.
void token_art(Canvas& cv, const Affine& place, int seat);
// Side-view pawn: height 1 around the origin (head at y = -0.5, base at 0.5).
void pawn_art(Canvas& cv, const Affine& place, int seat);

void draw_board(Canvas& cv);
// The board of the match against the computer: only yellow and red in colour.
void draw_board_2(Canvas& cv);
// Three players: blue sits out.
void draw_board_3(Canvas& cv);

void draw_piece_body(Canvas& cv, int seat);
void draw_piece_mark(Canvas& cv, int seat);
void draw_piece_halo(Canvas& cv);
void draw_piece_ring(Canvas& cv);
void draw_die(Canvas& cv, int face);
void draw_die_roll(Canvas& cv, int frame);
void draw_die_holder(Canvas& cv, int seat);
void draw_forfeit(Canvas& cv);
void draw_cross(Canvas& cv);

void draw_border(Canvas& cv);
void draw_badge(Canvas& cv, int place);
void draw_panel(Canvas& cv);
void draw_button(Canvas& cv);
void draw_button_round(Canvas& cv);
void draw_icon(Canvas& cv, const char* which);
void draw_menu_icon(Canvas& cv, const char* which);
void draw_arrow(Canvas& cv);
void draw_ring(Canvas& cv);
void draw_loading(Canvas& cv);
void draw_shadow(Canvas& cv);
void draw_glow(Canvas& cv);

void draw_seat_card(Canvas& cv);
void draw_seat_glow(Canvas& cv);
void draw_avatar(Canvas& cv, int seat);
void draw_pip_off(Canvas& cv);
// An avatar's clock: `left` of `steps` parts of the ring still lit.
void draw_clock_ring(Canvas& cv, int left, int steps);
void draw_burst(Canvas& cv);
void draw_pill(Canvas& cv);
void draw_confetti(Canvas& cv);
void draw_rule_two_victims(Canvas& cv);

void draw_logo(Canvas& cv);
void draw_bg(Canvas& cv);
void draw_banner_house(Canvas& cv);
void draw_inter_house(Canvas& cv);

}  // namespace art::detail
