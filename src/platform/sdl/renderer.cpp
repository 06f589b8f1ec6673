// The SDL renderer: its set-up (fonts found, SDL2_ttf started when first
// needed) and the frame: the world through the main camera, then the UI on
// the letterboxed canvas. Textures: renderer_cache.cpp; text:
// renderer_text.cpp; screenshots: renderer_png.cpp.
#include "platform/sdl/renderer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "art/art.h"
#include "platform/sdl/renderer_parts.h"
#include "platform/sdl/text_cache.h"
#include "platform/sdl/ttf_lib.h"
#include "store/file_read.h"

namespace sdl {

using namespace draw;

namespace {

constexpr double kSceneFade = 0.3;
constexpr SDL_Color kLetterbox{18, 18, 21, 255};

}  // namespace

bool Renderer::FontFile::open(const std::string& file) {
  clear();
  path = file;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    // Mapped, not read: FreeType touches only the tables it needs, and the
    // rest of a large font is never loaded before the first frame.
    void* m = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (m != MAP_FAILED) {
      map = m;
      data = static_cast<const uint8_t*>(m);
      size = static_cast<size_t>(st.st_size);
    } else {
      // Where files cannot be mapped, read whole.
      bytes.resize(static_cast<size_t>(st.st_size));
      if (eng::read_exact_at(fd, bytes.data(), bytes.size(), 0)) {
        data = bytes.data();
        size = bytes.size();
      } else {
        bytes.clear();
      }
    }
  }
  ::close(fd);
  return size > 0;
}

void Renderer::FontFile::clear() {
  if (map) ::munmap(map, size);
  path.clear();
  map = nullptr;
  bytes.clear();
  data = nullptr;
  size = 0;
}

namespace {

std::vector<std::string> font_dirs() {
  std::vector<std::string> d;
  if (const char* env = std::getenv("LUDO_FONT_DIR")) d.push_back(env);
  for (const char* p : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu", "/usr/share/fonts/TTF",
                        "/usr/share/fonts/truetype/droid", "/usr/share/fonts/truetype/nanum",
                        "/usr/share/fonts/google-droid-sans-fonts", "/usr/share/fonts/opentype/noto",
                        "/usr/share/fonts/truetype/noto", "/usr/local/share/fonts"})
    d.push_back(p);
  return d;
}

bool find_font(const std::vector<const char*>& names, Renderer::FontFile* out, std::string* looked) {
  for (const std::string& dir : font_dirs()) {
    for (const char* n : names)
      if (out->open(dir + "/" + n)) return true;
    if (looked) *looked += (looked->empty() ? "" : ", ") + dir;
  }
  return false;
}

std::string font_path(const std::vector<const char*>& names) {
  for (const char* n : names)
    for (const std::string& dir : font_dirs()) {
      std::string p = dir + "/" + n;
      if (std::ifstream(p, std::ios::binary)) return p;
    }
  return {};
}

}  // namespace

const std::string& Renderer::key_of(char kind, const std::string& image, int w, int h, uint32_t tint) {
  std::string& k = key_;
  k.assign(1, kind);
  k += '|';
  append_int(k, w);
  k += 'x';
  append_int(k, h);
  k += '|';
  if (kind == 't') {
    char tag[12];
    std::snprintf(tag, sizeof tag, "%08x|", static_cast<unsigned>(tint));
    k += tag;
  }
  k += image;
  return k;
}

int Renderer::ladder(int px) {
  // Four steps an octave: 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, ...
  if (px <= 8) return 8;
  for (int base = 8; base < kMaxTex; base *= 2)
    for (int q : {4, 5, 6, 7})
      if (base * q / 4 >= px) return std::min(base * q / 4, kMaxTex);
  return kMaxTex;
}

Renderer::Renderer(SDL_Renderer* r, const TtfLib* ttf) : r_(r), ttf_given_(ttf) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SDL_RendererInfo info{};
  software_ = SDL_GetRendererInfo(r_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  // The fonts are found here; SDL2_ttf is started when the first text is
  // measured (text_ready), as it may still be loading.
  const char* names[2] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};
  for (int i = 0; i < 2; ++i) {
    std::string looked;
    if (!find_font({names[i]}, &font_data_[i], &looked)) {
      font_error_ = std::string("font ") + names[i] + " not found (looked in " + looked +
                    "; install fonts-dejavu-core or set LUDO_FONT_DIR); text is not drawn";
      font_data_[0].clear();
      font_data_[1].clear();
      return;
    }
  }
  // Chinese and Japanese, then Korean: without them those names draw as
  // boxes. Opened from their files, as they are large.
  struct Want {
    std::vector<const char*> regular, bold;
  };
  const Want wants[] = {
      {{"NotoSansCJK-Regular.ttc", "DroidSansFallbackFull.ttf", "DroidSansFallback.ttf"}, {"NotoSansCJK-Bold.ttc"}},
      {{"NanumGothic.ttf", "NotoSansCJK-Regular.ttc"}, {"NanumGothicBold.ttf", "NotoSansCJK-Bold.ttc"}},
  };
  for (const Want& w : wants) {
    Fallback f{font_path(w.regular), font_path(w.bold)};
    bool dup = false;
    for (const Fallback& g : fallbacks_) dup = dup || g.regular == f.regular;
    if (!f.regular.empty() && !dup) fallbacks_.push_back(f);
  }
}

int Renderer::min_text_px(int px) { return std::max(std::min(px, 11), static_cast<int>(std::lround(px * 0.6))); }

Renderer::~Renderer() {
  if (text_cache_) text_cache_->save();
  for (auto& [k, t] : cache_) SDL_DestroyTexture(t.tex);
  for (auto& [k, f] : fonts_) ttf_->TTF_CloseFont(f);
  if (ttf_inited_) ttf_->TTF_Quit();
}

bool Renderer::text_ready() {
  if (ttf_) return ttf_inited_;
  ttf_ = ttf_given_ ? ttf_given_ : &ttf_lib();
  std::string why;
  if (!ttf_->ok())
    why = ttf_->error;
  else if (ttf_->TTF_Init() != 0)  // SDL2_ttf counts its users: renderers come and go independently
    why = SDL_GetError();
  else
    ttf_inited_ = true;
  if (!ttf_inited_ && font_error_.empty()) {
    font_error_ = "cannot start SDL2_ttf: " + why + "; text is not drawn";
    font_data_[0].clear();
    font_data_[1].clear();
    fallbacks_.clear();
  }
  return ttf_inited_;
}

// ---------------------------------------------------------------- pictures

void Renderer::draw_picture(uint64_t key_id, const std::string& image, Box box, eng::Color tint, float angle,
                            SDL_RendererFlip flip) {
  if (box.w < 0.5f || box.h < 0.5f || tint.a <= 0) return;
  int ew = std::max(1, static_cast<int>(std::lround(box.w)));
  int eh = std::max(1, static_cast<int>(std::lround(box.h)));
  Owner& own = owners_[key_id];
  const bool seen = own.frame != 0 && own.frame + 1 == frame_;  // frames count from 1
  // A picture seen for the first time is drawn at its exact size at once;
  // only a size that changes from frame to frame takes a ladder step.
  bool resting = exact_ || !seen || (own.w == ew && own.h == eh);
  own.w = ew;
  own.h = eh;
  own.frame = frame_;
  // Scale both sides alike, so artwork keeps its shape at any size step.
  float big = static_cast<float>(std::max(ew, eh));
  float target = resting ? std::min(big, static_cast<float>(kMaxTex)) : static_cast<float>(ladder(static_cast<int>(big)));
  float k = target / big;
  int tw = std::clamp(static_cast<int>(std::lround(ew * k)), 1, kMaxTex);
  int th = std::clamp(static_cast<int>(std::lround(eh * k)), 1, kMaxTex);
  const uint32_t q = static_cast<uint32_t>(channel(tint.r)) << 24 | static_cast<uint32_t>(channel(tint.g)) << 16 |
                     static_cast<uint32_t>(channel(tint.b)) << 8 | channel(tint.a);
  const bool bake = q != 0xffffffffu && resting && seen && own.tint == q;
  own.tint = q;
  // The texture found for this owner last frame serves again while nothing
  // about it changed: no key to build, nothing to look up.
  Tex* t = nullptr;
  if (own.tex && own.gen == evictions_ && own.tw == tw && own.th == th && own.baked == bake &&
      (!bake || own.tex_tint == q) && own.image == image) {
    t = own.tex;
    t->used = frame_;
  } else {
    t = bake ? tinted_texture(image, tw, th, q) : art_texture(image, tw, th);
    own.tex = t;
    own.gen = evictions_;
    own.tw = tw;
    own.th = th;
    own.baked = bake;
    own.tex_tint = q;
    if (own.image != image) own.image = image;
  }
  if (!t) return;
  const bool plain = bake || q == 0xffffffffu;
  SDL_SetTextureColorMod(t->tex, plain ? 255 : channel(tint.r), plain ? 255 : channel(tint.g),
                         plain ? 255 : channel(tint.b));
  SDL_SetTextureAlphaMod(t->tex, plain ? 255 : channel(tint.a));
  // A picture with no see-through pixel, drawn at full strength, is copied
  // rather than blended: the same pixels for far less work.
  const bool blend = !t->opaque || (!plain && channel(tint.a) < 255);
  if (blend != t->blend) {
    SDL_SetTextureBlendMode(t->tex, blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    t->blend = blend;
  }
  if (angle == 0 && flip == SDL_FLIP_NONE && t->w == ew && t->h == eh) {
    SDL_Rect d{static_cast<int>(std::lround(box.x + (box.w - ew) / 2)),
               static_cast<int>(std::lround(box.y + (box.h - eh) / 2)), ew, eh};
    // An opaque picture over the whole canvas hides the backdrop's fill.
    const bool covers = !blend && d.x <= clip_.x && d.y <= clip_.y && d.x + d.w >= clip_.x + clip_.w &&
                        d.y + d.h >= clip_.y + clip_.h;
    if (!covers) backdrop();
    fill_pending_ = false;
    SDL_RenderCopy(r_, t->tex, nullptr, &d);
  } else {
    backdrop();
    SDL_FRect d{box.x, box.y, box.w, box.h};
    SDL_RenderCopyExF(r_, t->tex, nullptr, &d, angle, nullptr, flip);
  }
}

void Renderer::backdrop() {
  if (!fill_pending_) return;
  fill_pending_ = false;
  SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(r_, fill_.r, fill_.g, fill_.b, 255);
  SDL_RenderFillRect(r_, &clip_);
}

// ------------------------------------------------------------------- frame

void Renderer::draw(const eng::Engine& e, bool exact) {
  ++frame_;
  exact_ = exact;
  SDL_RenderSetClipRect(r_, nullptr);
  SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(r_, kLetterbox.r, kLetterbox.g, kLetterbox.b, 255);
  eng::Rect v = e.canvas_viewport();
  {
    // Only the letterbox bars: the world fills the canvas itself, so a
    // clear of the whole window would be drawn over at once. The bars
    // reach a pixel into the canvas, so no seam is left between them.
    int ww = 0, wh = 0;
    SDL_GetRendererOutputSize(r_, &ww, &wh);
    const int x0 = static_cast<int>(std::ceil(v.x)) + 1, x1 = static_cast<int>(std::floor(v.x + v.w)) - 1;
    const int y0 = static_cast<int>(std::ceil(v.y)) + 1, y1 = static_cast<int>(std::floor(v.y + v.h)) - 1;
    SDL_Rect bars[4];
    int n = 0;
    if (v.x > 0) bars[n++] = {0, 0, x0, wh}, bars[n++] = {x1, 0, ww - x1, wh};
    if (v.y > 0) bars[n++] = {0, 0, ww, y0}, bars[n++] = {0, y1, ww, wh - y1};
    if (n > 0) SDL_RenderFillRects(r_, bars, n);
  }
  clip_ = {static_cast<int>(std::lround(v.x)), static_cast<int>(std::lround(v.y)),
           static_cast<int>(std::lround(v.w)), static_cast<int>(std::lround(v.h))};
  SDL_RenderSetClipRect(r_, &clip_);
  draw_world(e);
  draw_ui(e);
  // The new scene runs at once; only its first moments are veiled.
  // Only a scene that took over while frames were being drawn fades in; a
  // picture taken now and then shows the scene as it is.
  bool running = drawn_engine_ == &e && (e.frame() == drawn_frame_ || e.frame() == drawn_frame_ + 1);
  if (e.scene_name() != scene_) {
    scene_since_ = scene_.empty() || !running ? -1 : e.time();
    scene_ = e.scene_name();
  }
  drawn_engine_ = &e;
  drawn_frame_ = e.frame();
  if (scene_since_ >= 0) {
    double t = e.time() - scene_since_;
    if (t < kSceneFade && t >= 0) {
      float a = static_cast<float>(1 - t / kSceneFade);
      SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(r_, 28, 36, 56, channel(a * a));
      SDL_FRect vr{v.x, v.y, v.w, v.h};
      SDL_RenderFillRectF(r_, &vr);
    } else {
      scene_since_ = -1;
    }
  }
  SDL_RenderSetClipRect(r_, nullptr);

  // Owners gone for a while are forgotten now and then.
  if (frame_ % 600 == 0) {
    for (auto it = owners_.begin(); it != owners_.end();) it = it->second.frame + 2 < frame_ ? owners_.erase(it) : std::next(it);
    if (fitted_.size() > 4096) fitted_.clear();
  }
  evict();
  stats_.textures = cache_.size();
  stats_.bytes = bytes_;
}

void Renderer::draw_world(const eng::Engine& e) {
  eng::Rect v = e.canvas_viewport();
  const eng::Object* cam = e.main_camera();
  eng::Color bg = cam ? cam->camera->background : eng::Color{0.1f, 0.1f, 0.12f, 1};
  // Filled just before the first thing drawn, unless that hides it anyway.
  fill_ = {channel(bg.r), channel(bg.g), channel(bg.b), 255};
  fill_pending_ = true;
  float ortho = cam ? cam->camera->ortho_size : 7.06f;
  if (ortho <= 0) return backdrop();
  float ppu = e.world_view_h(v) / (2 * ortho);

  for (const eng::Object* o : e.world_draw_order()) {
    if (o->sprite && o->sprite->visible && !o->sprite->image.empty()) {
      const eng::Sprite& s = *o->sprite;
      eng::Vec3 ls = o->lossy_scale();
      float sw = s.size.x * ls.x, sh = s.size.y * ls.y;
      float w = std::abs(sw) * ppu, h = std::abs(sh) * ppu;
      eng::Vec2 c = e.world_to_screen(o->position());
      float reach = std::max(w, h);
      bool off = c.x + reach < v.x || c.x - reach > v.x + v.w || c.y + reach < v.y || c.y - reach > v.y + v.h;
      if (!off) {
        int flip = (sw < 0 ? SDL_FLIP_HORIZONTAL : 0) | (sh < 0 ? SDL_FLIP_VERTICAL : 0);
        draw_picture(o->id() * 4, s.image, {c.x - w / 2, c.y - h / 2, w, h}, s.tint, -world_rotation(o),
                     static_cast<SDL_RendererFlip>(flip));
      }
    }
    if (o->label && o->label->visible && !o->label->text.empty()) {
      backdrop();
      draw_label(e, o, ppu);
    }
  }
  backdrop();
}

void Renderer::draw_ui(const eng::Engine& e) {
  eng::Rect v = e.canvas_viewport();
  const float ch = e.canvas_h();
  float kx = v.w / eng::kCanvasW, ky = v.h / ch;
  for (const eng::Object* o : e.ui_draw_order()) {
    const eng::UiElement& u = *o->ui;
    if (!u.visible || u.kind == eng::UiKind::Group) continue;
    eng::Rect r = e.ui_rect(o);
    Box b{v.x + r.x * kx, v.y + (ch - r.y - r.h) * ky, r.w * kx, r.h * ky};
    if (b.w <= 1 || b.h <= 1) continue;
    draw_ui_element(e, o, b);
  }
}

void Renderer::draw_ui_element(const eng::Engine& e, const eng::Object* o, Box b) {
  const eng::UiElement& u = *o->ui;
  eng::Rect v = e.canvas_viewport();
  float font_px = u.font_size * e.world_view_h(v) / eng::kCanvasH;
  eng::Vec3 ls = o->lossy_scale();
  float sx = std::abs(ls.x), sy = std::abs(ls.y);
  float angle = -world_rotation(o);
  uint64_t key = o->id() * 4 + 1;

  auto background = [&](eng::Color c, bool rounded_if_empty) {
    if (!u.image.empty()) {
      draw_picture(key, u.image, b, c, angle, SDL_FLIP_NONE);
    } else if (rounded_if_empty) {
      draw_picture(key, kRounded, b, c, 0, SDL_FLIP_NONE);
    } else if (c.a > 0) {
      SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(r_, channel(c.r), channel(c.g), channel(c.b), channel(c.a));
      SDL_FRect d{b.x, b.y, b.w, b.h};
      SDL_RenderFillRectF(r_, &d);
    }
  };
  // Captions and typed text keep clear of the rounded edges.
  auto inset = [&](Box x) {
    float pad = std::min(x.h * 0.25f, x.w * 0.06f);
    return Box{x.x + pad, x.y, x.w - 2 * pad, x.h};
  };

  switch (u.kind) {
    case eng::UiKind::Group: break;
    case eng::UiKind::Image: background(u.color, false); break;
    case eng::UiKind::Text:
      draw_text_box(u.text, u.bold, font_px, b, u.align, u.text_color, sx, sy, true, nullptr);
      break;
    case eng::UiKind::Button: {
      eng::Color c = u.color, tc = u.text_color;
      if (!u.enabled) {
        c = {c.r * 0.78f, c.g * 0.78f, c.b * 0.78f, c.a * 0.5f};
        tc.a *= 0.5f;
      }
      background(c, true);
      draw_text_box(u.text, u.bold, font_px, inset(b), u.align, tc, sx, sy, false, nullptr);
      break;
    }
    case eng::UiKind::Input: {
      eng::Color bgc = u.color, tc = u.text_color;
      if (!u.enabled) {
        // A field nobody uses: greyed and see-through.
        bgc = {bgc.r * 0.8f, bgc.g * 0.8f, bgc.b * 0.85f, bgc.a * 0.4f};
        tc.a *= 0.4f;
      }
      background(bgc, true);
      bool has_value = u.value && !u.value->empty();
      if (!has_value) tc.a *= 0.45f;
      Caret cc;
      cc.color = u.text_color;
      cc.at = has_value ? u.caret : 0;
      cc.all_selected = u.focused && u.all_selected;
      // The caret blinks where typing goes.
      cc.show = u.focused && u.enabled && std::fmod(e.time(), 1.0) < 0.5;
      const Caret* cp = u.focused ? &cc : nullptr;
      if (has_value) {
        draw_text_box(*u.value, u.bold, font_px, inset(b), u.align, tc, sx, sy, false, cp);
      } else {
        draw_text_box(u.placeholder, u.bold, font_px, inset(b), u.align, tc, sx, sy, false, nullptr);
        if (cp) draw_text_box("", u.bold, font_px, inset(b), u.align, tc, sx, sy, false, cp);
      }
      break;
    }
  }
}

}  // namespace sdl
