/*
 * Converts between window pixels, canvas units and the world, and works out where UI elements lie.
 * The conversions start from canvas_viewport, the pixel rect the canvas covers: the whole window
 * when it is taller than 9:16, otherwise the largest centred rect of that shape. Layout climbs
 * from an element to its UI ancestors and keeps each result in the object under a stamp, so one
 * batch shares the work and a new stamp discards it.
 */
#include "engine/engine.h"

#include <algorithm>
#include <cmath>

namespace eng {

// ------------------------------------------------------------- geometry

namespace {
// Taller than 9:16: the canvas grows with the window.
bool tall(int w, int h) { return w > 0 && static_cast<float>(h) * kCanvasW > static_cast<float>(w) * kCanvasH; }
}  // namespace

float Engine::canvas_h() const {
  return tall(win_w_, win_h_) ? kCanvasW * static_cast<float>(win_h_) / static_cast<float>(win_w_) : kCanvasH;
}

// A tall window scales the world by its width, so extra height shows more world instead of
// enlarging it: 900 pixels of width give 1600 here, whatever the height.
float Engine::world_view_h(const Rect& v) const { return tall(win_w_, win_h_) ? v.w * (kCanvasH / kCanvasW) : v.h; }

Rect Engine::canvas_viewport() const {
  if (tall(win_w_, win_h_)) return {0, 0, static_cast<float>(win_w_), static_cast<float>(win_h_)};
  float s = std::min(win_w_ / kCanvasW, win_h_ / kCanvasH);
  float w = kCanvasW * s, h = kCanvasH * s;
  return {(win_w_ - w) / 2, (win_h_ - h) / 2, w, h};
}

Object* Engine::main_camera() const {
  refresh_parts();
  for (Object* o : cameras_)
    if (!o->doomed_ && o->camera && o->active()) return o;
  return nullptr;
}

Vec3 Engine::screen_to_world(Vec2 px) const {
  Object* cam = main_camera();
  Rect v = canvas_viewport();
  float size = cam ? cam->camera->ortho_size : 7.06f;
  // Written as !(size > 0) so that NaN fails too; unit is derived by dividing by size and then
  // divides the offsets below.
  if (!(size > 0) || !std::isfinite(size)) size = 7.06f;
  Vec3 cp = cam ? cam->position() : Vec3{0, 0, -10};
  float unit = world_view_h(v) / (2 * size);  // pixels per world unit
  float wx = cp.x + (px.x - (v.x + v.w / 2)) / unit;
  // Pixel y grows downwards and world y upwards, hence the minus.
  float wy = cp.y - (px.y - (v.y + v.h / 2)) / unit;
  return {wx, wy, cp.z + 10};
}

Vec2 Engine::world_to_screen(Vec3 w) const {
  Object* cam = main_camera();
  Rect v = canvas_viewport();
  float size = cam ? cam->camera->ortho_size : 7.06f;
  Vec3 cp = cam ? cam->position() : Vec3{0, 0, -10};
  float unit = world_view_h(v) / (2 * size);
  return {v.x + v.w / 2 + (w.x - cp.x) * unit, v.y + v.h / 2 - (w.y - cp.y) * unit};
}

Vec2 Engine::screen_to_canvas(Vec2 px) const {
  Rect v = canvas_viewport();
  const float ch = canvas_h();
  return {(px.x - v.x) / v.w * kCanvasW, ch - (px.y - v.y) / v.h * ch};
}

Vec2 Engine::canvas_to_screen(Vec2 c) const {
  Rect v = canvas_viewport();
  const float ch = canvas_h();
  return {v.x + c.x / kCanvasW * v.w, v.y + (ch - c.y) / ch * v.h};
}

namespace {
// `stamp`: the batch whose layouts each object keeps while it lasts.
UiLayout layout_of(const Object* o, uint64_t stamp, float canvas_h, UiLayout& memo_of(const Object*)) {
  UiLayout& memo = memo_of(o);
  if (memo.stamp == stamp) return memo;
  const Object* p = o->parent();
  while (p && !p->ui) p = p->parent();
  UiLayout parent{{0, 0, kCanvasW, canvas_h}, 1, 1, 0, 0, 0};
  if (p) parent = layout_of(p, stamp, canvas_h, memo_of);
  const UiElement& u = *o->ui;
  const Rect& pr = parent.local;
  float w = (u.anchor_max.x - u.anchor_min.x) * pr.w + u.size.x;
  float h = (u.anchor_max.y - u.anchor_min.y) * pr.h + u.size.y;
  float refx = pr.x + (u.anchor_min.x + (u.anchor_max.x - u.anchor_min.x) * u.pivot.x) * pr.w;
  float refy = pr.y + (u.anchor_min.y + (u.anchor_max.y - u.anchor_min.y) * u.pivot.y) * pr.h;
  // The local position moves an element like its offset, so panels slide
  // with position tweens.
  float pvx = refx + u.offset.x + o->local_position.x, pvy = refy + u.offset.y + o->local_position.y;
  UiLayout l;
  l.local = {pvx - u.pivot.x * w, pvy - u.pivot.y * h, w, h};
  // Own scale about the pivot, then the parent's mapping.
  float osx = o->scale.x, osy = o->scale.y;
  l.sx = parent.sx * osx;
  l.sy = parent.sy * osy;
  // Scaling about the pivot maps x to s * x + (p - s * p), and the parent's mapping follows. With
  // pivot 100, scale 0.5 and a plain parent, tx is 50, so 120 lands on 110.
  l.tx = parent.sx * (pvx - osx * pvx) + parent.tx;
  l.ty = parent.sy * (pvy - osy * pvy) + parent.ty;
  l.stamp = stamp;
  memo = l;
  return l;
}
}  // namespace

Rect Engine::ui_rect_in(const Object* o, uint64_t stamp) const {
  UiLayout l = layout_of(o, stamp, canvas_h(), [](const Object* x) -> UiLayout& { return x->layout_; });
  float x0 = l.local.x * l.sx + l.tx, y0 = l.local.y * l.sy + l.ty;
  float x1 = (l.local.x + l.local.w) * l.sx + l.tx, y1 = (l.local.y + l.local.h) * l.sy + l.ty;
  // A negative scale swaps the corners, so they are sorted to keep width and height positive.
  return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

// A new stamp per call, because anything may have moved since the last one.
Rect Engine::ui_rect(const Object* o) const { return ui_rect_in(o, ++layout_stamp_); }

void Engine::ui_rects(const std::vector<Object*>& objs, std::vector<Rect>& out) const {
  const uint64_t stamp = ++layout_stamp_;
  out.clear();
  for (const Object* o : objs) out.push_back(ui_rect_in(o, stamp));
}

}  // namespace eng
