/*
 * Turns a picture name and a pixel size into an RGBA image. A table built on first use maps each
 * name to a paint function and a nominal size; draw looks the name up, sets the canvas transform
 * from that entry and runs the paint function, once for a small picture or once per band of rows
 * on parallel threads. The table does not change after it is built, so the bands read it without a
 * lock.
 */
#include "art/art.h"

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>
#include <map>

#include "art/parts.h"

namespace art {
namespace {

using detail::Canvas;

// Bands of one large picture call the same paint at the same time, each with its own Canvas, so a
// paint function must not write to shared state.
struct Entry {
  Size nominal;
  // Stretchable entries lay themselves out on the full w x h; the others
  // are drawn on [0, nominal.w] x [0, nominal.h] fitted into the image.
  bool stretch;
  std::function<void(Canvas&)> paint;
};

// The index here is the seat number given to the draw functions and seat_col, so reordering the
// names would pair them with other colours.
const char* const kSeats[4] = {"yellow", "green", "red", "blue"};

const std::map<std::string, Entry>& catalog() {
  // A function-local static is initialised once even if several threads arrive first together, and
  // entries stay put afterwards, so draw can hold a reference to one.
  static const std::map<std::string, Entry> cat = [] {
    std::map<std::string, Entry> m;
    auto sq = [&](const std::string& n, std::function<void(Canvas&)> f) {
      m[n] = Entry{{1, 1}, false, std::move(f)};
    };
    auto st = [&](const std::string& n, Size s, std::function<void(Canvas&)> f) {
      m[n] = Entry{s, true, std::move(f)};
    };
    sq("board", detail::draw_board);
    sq("board_2", detail::draw_board_2);
    sq("board_3", detail::draw_board_3);
    for (int s = 0; s < 4; ++s) {
      std::string c = kSeats[s];
      sq("piece_body_" + c, [s](Canvas& cv) { detail::draw_piece_body(cv, s); });
      sq("piece_mark_" + c, [s](Canvas& cv) { detail::draw_piece_mark(cv, s); });
      // Still square, but its drawing units run from 0 to 1.6 rather than 0 to 1, which sq cannot
      // express.
      m["die_holder_" + c] = Entry{{1.6f, 1.6f}, false, [s](Canvas& cv) { detail::draw_die_holder(cv, s); }};
      sq("avatar_" + c, [s](Canvas& cv) { detail::draw_avatar(cv, s); });
    }
    sq("piece_halo", detail::draw_piece_halo);
    sq("piece_ring", detail::draw_piece_ring);
    for (int f = 1; f <= 6; ++f) {
      sq("die_" + std::to_string(f), [f](Canvas& cv) { detail::draw_die(cv, f); });
      sq("die_roll_" + std::to_string(f), [f](Canvas& cv) { detail::draw_die_roll(cv, f); });
    }
    sq("forfeit", detail::draw_forfeit);
    sq("cross", detail::draw_cross);
    sq("border", detail::draw_border);
    for (int b = 1; b <= 3; ++b)
      sq("badge_" + std::to_string(b), [b](Canvas& cv) { detail::draw_badge(cv, b); });
    st("panel", {9, 12}, detail::draw_panel);
    st("button", {3.2f, 1}, detail::draw_button);
    sq("button_round", detail::draw_button_round);
    // The lambdas keep only the pointer i, which stays valid because string literals live as long
    // as the program.
    for (const char* i : {"sound_on", "sound_off", "pause", "home", "play", "close"})
      sq(std::string("icon_") + i, [i](Canvas& cv) { detail::draw_icon(cv, i); });
    for (const char* i : {"share", "star", "trophy", "help", "edit", "globe", "heart"})
      sq(std::string("icon_") + i, [i](Canvas& cv) { detail::draw_menu_icon(cv, i); });
    sq("arrow", detail::draw_arrow);
    sq("ring", detail::draw_ring);
    sq("loading", detail::draw_loading);
    sq("logo", detail::draw_logo);
    st("bg", {9, 16}, detail::draw_bg);
    st("banner_house", {320, 50}, detail::draw_banner_house);
    st("inter_house", {9, 16}, detail::draw_inter_house);
    st("shadow", {1, 1}, detail::draw_shadow);
    st("glow", {1, 1}, detail::draw_glow);
    st("seat_card", {2.5f, 1}, detail::draw_seat_card);
    st("seat_glow", {2.5f, 1}, detail::draw_seat_glow);
    sq("pip_off", detail::draw_pip_off);
    // An online seat's clock in as many steps as the board shows it.
    for (int k = 0; k <= kClockSteps; ++k)
      sq("clock_ring_" + std::to_string(k), [k](Canvas& cv) { detail::draw_clock_ring(cv, k, kClockSteps); });
    sq("burst", detail::draw_burst);
    st("pill", {4, 1}, detail::draw_pill);
    st("confetti", {1, 2}, detail::draw_confetti);
    m["rule_two_victims"] = Entry{{3, 1}, false, detail::draw_rule_two_victims};
    return m;
  }();
  return cat;
}

// Bands to draw a w x h picture in: one for small pictures, and where
// threads are not available (the page runs on one).
int bands_for(int w, int h) {
#if defined(__EMSCRIPTEN__)
  (void)w, (void)h;
  return 1;
#else
  if (size_t(w) * size_t(h) < size_t(200) * 200) return 1;
  // hardware_concurrency may answer 0 when the count is unknown.
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  // A band gets at least 32 rows: on 8 cores a height of 100 gives 3 bands, and a height of 20
  // gives 0, which the clamp raises to 1.
  return std::clamp(std::min(cores, h / 32), 1, 8);
#endif
}

Image checker(int w, int h) {
  Image im{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4, 255)};
  // The lower bound also prevents a division by zero below: a 4 x 100 image would otherwise get a
  // cell of 0.
  int cell = std::max(2, std::min(w, h) / 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &im.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      bool on = ((x / cell) + (y / cell)) % 2 == 0;
      p[0] = on ? 255 : 0, p[1] = 0, p[2] = on ? 255 : 0, p[3] = 255;
    }
  return im;
}

}  // namespace

bool has(const std::string& name) { return catalog().count(name) != 0; }

Size aspect(const std::string& name) {
  auto it = catalog().find(name);
  return it == catalog().end() ? Size{1, 1} : it->second.nominal;
}

std::vector<std::string> names() {
  std::vector<std::string> v;
  for (const auto& [n, e] : catalog()) v.push_back(n);
  return v;
}

Image draw(const std::string& name, int w, int h) {
  // Sizes are checked before the name, so an unknown name with a bad size gives an empty image and
  // not a checker.
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return Image{};
  auto it = catalog().find(name);
  if (it == catalog().end()) return checker(w, h);
  const Entry& e = it->second;
  auto paint = [&](Canvas& cv) {
    cv.set(e.stretch ? detail::Affine{} : cv.fit(e.nominal.w, e.nominal.h));
    e.paint(cv);
  };
  const int bands = bands_for(w, h);
  if (bands <= 1) {
    Canvas cv(w, h);
    paint(cv);
    return cv.image();
  }
  // A large picture is drawn in bands of rows on threads side by side, each
  // band with a row more on either side for the edge colours.
  Image im{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  std::vector<std::thread> ts;
  for (int b = 0; b < bands; ++b)
    ts.emplace_back([&, b] {
      // Neighbouring bands share their bound, so rows are neither skipped nor written twice and im
      // needs no lock: 100 rows in 3 bands split at 33 and 66.
      const int y0 = h * b / bands, y1 = h * (b + 1) / bands;
      Canvas cv(w, h, y0 - 1, y1 + 1);
      paint(cv);
      cv.image_rows(&im, y0, y1);
    });
  // The threads hold references to im and paint, so they must all end before this function
  // returns.
  for (std::thread& t : ts) t.join();
  return im;
}

Rgb colour(const std::string& c) {
  for (int s = 0; s < 4; ++s)
    if (c == kSeats[s]) {
      detail::Col k = detail::seat_col(s);
      // Channels go from 0..1 to bytes with rounding, so 0.5 becomes 128.
      return {uint8_t(std::lround(k.r * 255)), uint8_t(std::lround(k.g * 255)),
              uint8_t(std::lround(k.b * 255))};
    }
  return {255, 0, 255};
}

Point board_cell_centre(int r, int c) {
  // The side is 15.72 cells, frame included; the middle cell (7, 7) lands at 7.86 / 15.72 = 0.5.
  float side = 15.0f + 2.0f * kBoardFrameCells;
  return {(kBoardFrameCells + float(c) + 0.5f) / side, (kBoardFrameCells + float(r) + 0.5f) / side};
}

}  // namespace art
