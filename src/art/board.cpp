// The 15 x 15 board. Drawing units are cells: the grid spans [0,15]^2 and
// the frame lies around it.
#include "art/parts.h"

namespace art::detail {
namespace {

enum Kind { kTrack, kColour, kYard, kCentre };

struct Cell {
  Kind kind = kTrack;
  int seat = -1;
};

struct Grid {
  Cell at[15][15];
};

// Which seat's yard holds (r, c), or -1.
int yard_of(int r, int c) {
  if (r <= 5 && c <= 5) return kGreen;
  if (r <= 5 && c >= 9) return kRed;
  if (r >= 9 && c >= 9) return kBlue;
  if (r >= 9 && c <= 5) return kYellow;
  return -1;
}

// Yard corner (top-left cell) per seat, in (x, y) cells.
V2 yard_origin(int seat) {
  switch (seat) {
    case kGreen:
      return {0, 0};
    case kRed:
      return {9, 0};
    case kBlue:
      return {9, 9};
    default:
      return {0, 9};
  }
}

struct Start {
  int r, c, seat;
  float dir;  // direction of travel, radians (0 = right, y down)
};
// Each start square borders its own yard: travel runs clockwise, so a yard's
// start square lies on the arm that leaves its corner clockwise.
const Start kStarts[4] = {
    {13, 6, kYellow, -kPi / 2}, {6, 1, kGreen, 0}, {1, 8, kRed, kPi / 2}, {8, 13, kBlue, kPi}};
// Track cells in front of each home run, with the direction into it.
const Start kEntries[4] = {
    {14, 7, kYellow, -kPi / 2}, {7, 0, kGreen, 0}, {0, 7, kRed, kPi / 2}, {7, 14, kBlue, kPi}};
const int kStars[4][2] = {{2, 6}, {6, 12}, {12, 8}, {8, 2}};

// Colours of seats not in play fade to a quiet grey-blue, so a two-player
// board shows its two colours.
Col board_col(int seat, unsigned seats) {
  Col c = seat_col(seat);
  if (seats & (1u << seat)) return c;
  return mix(c, hex(0xC9CFDA), 0.78f);
}

Grid make_grid() {
  Grid g;
  for (int r = 0; r < 15; ++r)
    for (int c = 0; c < 15; ++c) {
      int y = yard_of(r, c);
      if (y >= 0) g.at[r][c] = {kYard, y};
      if (r >= 6 && r <= 8 && c >= 6 && c <= 8) g.at[r][c] = {kCentre, -1};
    }
  for (int i = 1; i <= 5; ++i) {
    g.at[14 - i][7] = {kColour, kYellow};
    g.at[7][i] = {kColour, kGreen};
    g.at[i][7] = {kColour, kRed};
    g.at[7][14 - i] = {kColour, kBlue};
  }
  for (const auto& s : kStarts) g.at[s.r][s.c] = {kColour, s.seat};
  return g;
}

bool is_cell(const Grid& g, int r, int c) {
  if (r < 0 || c < 0 || r > 14 || c > 14) return false;
  Kind k = g.at[r][c].kind;
  return k == kTrack || k == kColour;
}

// An arrow pointing along +x, about a cell long.
float sd_arrow(V2 p) {
  static const std::vector<V2> head = {{0.34f, 0}, {-0.02f, -0.3f}, {-0.02f, 0.3f}};
  float d = sd_polygon(p, head) - 0.03f;
  return std::min(d, sd_rbox(p, {-0.16f, 0}, {0.18f, 0.085f}, 0.04f));
}

void frame(Canvas& cv) {
  const float m = kBoardFrameCells;
  auto outer = [m](V2 p) { return sd_rbox(p, {7.5f, 7.5f}, {7.5f + m, 7.5f + m}, 0.55f); };
  // The grid covers the middle; only the band around it needs the frame.
  Box all{-m, -m, 15 + m, 15 + m}, inside{0.4f, 0.4f, 14.6f, 14.6f};
  Col top = hex(0x3E4A74), bottom = hex(0x252B49), line = hex(0x161A2E);
  float aa = cv.aa();
  cv.fill_band(all, inside, [&](V2 p) {
    float d = outer(p);
    float k = cov(d, aa);
    if (k <= 0) return kNone;
    Col c = mix(top, bottom, clamp01((p.y + m) / (15 + 2 * m)));
    // Bevel: light catches the upper left rim, the lower right falls into shade.
    float rim = 1 - smooth(0.0f, 0.16f, -d);
    float up = ((7.5f - p.y) + (7.5f - p.x) * 0.4f) / 9.0f;
    c = up > 0 ? mix(c, kWhite, rim * 0.35f * clamp01(up)) : mix(c, kBlack, rim * 0.3f * clamp01(-up));
    // Thin dark outline holds the edge at small sizes.
    c = mix(c, line, 0.8f * cov(std::fabs(d + 0.02f) - 0.02f, aa));
    return with_a(c, k);
  });
}

void cells(Canvas& cv, const Grid& g, unsigned seats) {
  float aa = cv.aa();
  const float lw = 0.05f;
  const Col line = hex(0x2A3552, 0.3f);
  auto grid_sd = [](V2 p) { return sd_rbox(p, {7.5f, 7.5f}, {7.5f, 7.5f}, 0.3f); };
  cv.fill({0, 0, 15, 15}, [&](V2 p) {
    float edge = cov(grid_sd(p), aa);
    if (edge <= 0) return kNone;
    int c = std::clamp(int(std::floor(p.x)), 0, 14), r = std::clamp(int(std::floor(p.y)), 0, 14);
    const Cell& k = g.at[r][c];
    Col base = kWhite;
    float fy = p.y - float(r);
    if (k.kind == kYard) {
      V2 o = yard_origin(k.seat);
      float d = len(p - (o + V2{3, 3})) / 4.2f;
      Col s = board_col(k.seat, seats);
      base = mix(lighter(s, 0.1f), darker(s, 0.1f), clamp01(d));
      // Soft sheen from the top left corner.
      float t = clamp01(((p.x - o.x) + (p.y - o.y)) / 12.0f);
      base = mix(base, kWhite, 0.12f * (1 - t) * (1 - t));
    } else if (k.kind == kColour) {
      Col s = board_col(k.seat, seats);
      base = mix(lighter(s, 0.12f), darker(s, 0.04f), fy);
    } else if (k.kind == kTrack) {
      base = mix(kWhite, hex(0xECEFF5), fy * fy);
    }
    // Lines along every edge of a track or coloured cell.
    float lx = std::floor(p.x + 0.5f), ly = std::floor(p.y + 0.5f);
    int X = int(lx), Y = int(ly);
    float best = 1;
    if (is_cell(g, r, X - 1) || is_cell(g, r, X)) best = std::min(best, std::fabs(p.x - lx));
    if (is_cell(g, Y - 1, c) || is_cell(g, Y, c)) best = std::min(best, std::fabs(p.y - ly));
    float lk = cov(best - lw / 2, aa) * line.a;
    base = mix(base, Col{line.r, line.g, line.b, 1}, lk);
    base.a = edge;
    return base;
  });
}

void yard(Canvas& cv, int seat, unsigned seats) {
  V2 o = yard_origin(seat), c = o + V2{3, 3};
  Col col = board_col(seat, seats);
  Box b = around(c, 2.7f);
  const V2 half{2.12f, 2.12f};
  auto card = [&](V2 p) { return sd_rbox(p, c, half, 0.5f); };
  shadow(cv, b, card, {0.05f, 0.12f}, 0.22f, 0.35f, darker(col, 0.6f));
  painted(cv, b, card,
          [&](V2 p) { return mix(kWhite, hex(0xF0F2F7), clamp01((p.y - c.y + half.y) / (2 * half.y))); });
  // A hairline in the seat colour keeps the card's edge crisp.
  solid(
      cv, b, [&](V2 p) { return std::fabs(card(p) + 0.03f) - 0.025f; }, with_a(darker(col, 0.1f), 0.45f));

  const float sr = 0.66f;
  Col tint = mix(col, kWhite, 0.55f);
  for (int i = 0; i < 4; ++i) {
    V2 s = c + V2{(i % 2 ? 1.2f : -1.2f), (i / 2 ? 1.2f : -1.2f)};
    Box sb = around(s, sr + 0.1f);
    auto spot = [&](V2 p) { return sd_circle(p, s, sr); };
    auto rim = [&](V2 p) { return sd_circle(p, s, sr + 0.06f); };
    solid(cv, sb, rim, col);
    painted(cv, sb, spot, [&](V2 p) {
      return mix(darker(tint, 0.08f), lighter(tint, 0.25f), clamp01((p.y - s.y + sr) / (2 * sr)));
    });
    inner_shadow(cv, sb, spot, {0.04f, 0.1f}, 0.1f, 0.5f, darker(col, 0.5f));
  }
  // The seat's emblem between the spots, for players who tell shapes apart
  // better than colours.
  const float er = 0.5f;
  Box eb = around(c, er * 1.3f);
  auto em = [&](V2 p) { return sd_emblem(seat, (p - c) * (1 / er)) * er; };
  shadow(cv, eb, em, {0.02f, 0.05f}, 0.06f, 0.25f);
  painted(cv, eb, em, [&](V2 p) {
    return mix(lighter(col, 0.12f), darker(col, 0.12f), clamp01((p.y - c.y + er) / (2 * er)));
  });
}

void stars(Canvas& cv) {
  for (const auto& s : kStars) {
    V2 c{float(s[1]) + 0.5f, float(s[0]) + 0.5f};
    auto pts = star_points(c + V2{0, 0.02f}, 0.33f, 0.15f, 5, 0);
    auto sd = [&](V2 p) { return sd_polygon(p, pts) - 0.03f; };
    Box b = around(c, 0.5f);
    shadow(cv, b, sd, {0.01f, 0.04f}, 0.04f, 0.18f);
    painted(cv, b, sd, [&](V2 p) { return mix(hex(0xC3CAD6), hex(0x98A2B3), clamp01(p.y - c.y + 0.35f)); });
    solid(
        cv, b, [&](V2 p) { return std::fabs(sd(p) + 0.02f) - 0.015f; }, hex(0x7D8799, 0.6f));
  }
}

void arrows(Canvas& cv, unsigned seats) {
  for (const auto& s : kStarts) {
    V2 c{float(s.c) + 0.5f, float(s.r) + 0.5f};
    auto sd = [&](V2 p) { return sd_arrow(rot(p - c, -s.dir)); };
    Box b = around(c, 0.5f);
    shadow(cv, b, sd, {0.01f, 0.05f}, 0.05f, 0.3f, darker(board_col(s.seat, seats), 0.6f));
    solid(cv, b, sd, kWhite);
  }
  for (const auto& s : kEntries) {
    V2 c{float(s.c) + 0.5f, float(s.r) + 0.5f};
    auto sd = [&](V2 p) { return sd_arrow(rot(p - c, -s.dir) * (1 / 0.8f)) * 0.8f; };
    Box b = around(c, 0.5f);
    Col col = board_col(s.seat, seats);
    painted(cv, b, sd, [&](V2 p) { return mix(lighter(col, 0.1f), darker(col, 0.1f), p.y - c.y + 0.5f); });
  }
}

void centre(Canvas& cv, unsigned seats) {
  const V2 m{7.5f, 7.5f};
  struct Tri {
    int seat;
    V2 a, b;
  };
  const Tri tris[4] = {
      {kYellow, {9, 9}, {6, 9}}, {kGreen, {6, 9}, {6, 6}}, {kRed, {6, 6}, {9, 6}}, {kBlue, {9, 6}, {9, 9}}};
  Box b{5.9f, 5.9f, 9.1f, 9.1f};
  for (const auto& t : tris) {
    std::vector<V2> pts = {t.a, t.b, m};
    Col col = board_col(t.seat, seats);
    V2 mid = (t.a + t.b) * 0.5f;
    float full = len(mid - m);
    painted(
        cv, b, [&](V2 p) { return sd_polygon(p, pts); },
        [&](V2 p) {
          float k = clamp01(dot(p - m, mid - m) / (full * full));
          return mix(darker(col, 0.12f), lighter(col, 0.1f), k);
        });
  }
  // Seams between the triangles.
  solid(
      cv, b,
      [&](V2 p) {
        float d = std::min(sd_segment(p, {6, 6}, {9, 9}), sd_segment(p, {9, 6}, {6, 9}));
        return d - 0.025f;
      },
      hex(0xFFFFFF, 0.55f));
  // Cell lines are kept off the centre; outline it instead.
  solid(
      cv, b,
      [&](V2 p) {
        return std::fabs(sd_rbox(p, m, {1.5f, 1.5f}, 0)) - 0.025f;
      },
      hex(0x2A3552, 0.3f));
}

}  // namespace

void draw_board_seats(Canvas& cv, unsigned seats) {
  const float m = kBoardFrameCells;
  cv.set(cv.transform() * Affine::scale(1 / (15 + 2 * m), 1 / (15 + 2 * m)) * Affine::translate({m, m}));
  static const Grid g = make_grid();
  frame(cv);
  cells(cv, g, seats);
  for (int s = 0; s < 4; ++s) yard(cv, s, seats);
  stars(cv);
  arrows(cv, seats);
  centre(cv, seats);
  // The frame casts a little shade onto the playing surface.
  auto grid = [](V2 p) { return sd_rbox(p, {7.5f, 7.5f}, {7.5f, 7.5f}, 0.3f); };
  const V2 off{0.04f, 0.08f};
  float aa = cv.aa(), bl = std::max(0.14f, aa);
  cv.fill_band({0, 0, 15, 15}, {0.5f, 0.5f, 14.5f, 14.5f}, [&](V2 p) {
    float k = cov(grid(p), aa);
    if (k <= 0) return kNone;
    return with_a(kBlack, 0.28f * k * (1 - soft(grid(p - off), bl)));
  });
}

void draw_board(Canvas& cv) { draw_board_seats(cv, 0xF); }

void draw_board_2(Canvas& cv) { draw_board_seats(cv, (1u << kYellow) | (1u << kRed)); }

void draw_board_3(Canvas& cv) { draw_board_seats(cv, (1u << kYellow) | (1u << kGreen) | (1u << kRed)); }

}  // namespace art::detail
