#include "platform/sdl/renderer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "art/art.h"
#include "store/atomic_file.h"
#include "store/file_read.h"
#include "platform/sdl/image_lib.h"
#include "platform/sdl/text_cache.h"
#include "platform/sdl/text_runs.h"
#include "platform/sdl/ttf_lib.h"

namespace sdl {

namespace {

constexpr int kMaxTex = 2048;
constexpr int kMinTextPx = 4;
constexpr double kSceneFade = 0.3;
constexpr SDL_Color kLetterbox{18, 18, 21, 255};
// Buttons and inputs without an image get a generated rounded rectangle.
const std::string kRounded = "#rounded";

Uint8 channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

float world_rotation(const eng::Object* o) {
  float r = 0;
  for (; o; o = o->parent()) r += o->rotation.z;
  return r;
}

art::Image rounded_rect(int w, int h) {
  art::Image img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 255)};
  float rad = std::min(w, h) * 0.22f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Distance outside the rounded corner, sampled at the pixel centre.
      float px = x + 0.5f, py = y + 0.5f;
      float cx = std::clamp(px, rad, w - rad), cy = std::clamp(py, rad, h - rad);
      float d = std::hypot(px - cx, py - cy) - rad;
      float a = std::clamp(0.5f - d, 0.0f, 1.0f);
      img.rgba[(static_cast<size_t>(y) * w + x) * 4 + 3] = static_cast<uint8_t>(std::lround(a * 255));
    }
  return img;
}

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

const char* const kEllipsis = "\u2026";

void append_int(std::string& s, long v) {
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  s.append(b, r.ptr);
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


// ------------------------------------------------------------------ caches

Renderer::Tex* Renderer::put(const std::string& key, SDL_Texture* t, int w, int h, bool opaque) {
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  Tex& e = cache_[key];
  e.tex = t;
  e.w = w;
  e.h = h;
  e.bytes = static_cast<size_t>(w) * h * 4;
  e.used = frame_;
  e.opaque = opaque;
  e.blend = true;
  bytes_ += e.bytes;
  return &e;
}

Renderer::Tex* Renderer::cached(const std::string& key) {
  auto it = cache_.find(key);
  if (it == cache_.end()) return nullptr;
  it->second.used = frame_;
  return &it->second;
}

Renderer::Tex* Renderer::upload(const std::string& key, const uint8_t* bgra, int w, int h, bool opaque) {
  if (w <= 0 || h <= 0) return nullptr;
  SDL_Texture* t = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!t) return nullptr;
  SDL_UpdateTexture(t, nullptr, bgra, w * 4);
  return put(key, t, w, h, opaque);
}

art::Image Renderer::draw_art(const std::string& image, int w, int h, bool* opaque) {
  ++stats_.art_drawn;
  art::Image img = image == kRounded ? rounded_rect(w, h) : art::draw(image, w, h);
  // The window's own byte order (ARGB8888: B, G, R, A in memory), so the
  // software renderer blends with its fast same-layout blitter.
  bool all = true;
  uint8_t* p = img.rgba.data();
  for (size_t i = 0, n = img.rgba.size(); i < n; i += 4) {
    std::swap(p[i], p[i + 2]);
    all = all && p[i + 3] == 255;
  }
  *opaque = all && !img.rgba.empty();
  return img;
}

bool Renderer::picture_pixels(const std::string& image, int w, int h, std::vector<uint8_t>* out, bool* opaque) {
  const size_t n = static_cast<size_t>(w) * h * 4;
  auto kept = kept_.find(image + "|" + std::to_string(w) + "x" + std::to_string(h));
  if (kept != kept_.end()) {
    out->assign(kept->second.pixels.begin(), kept->second.pixels.end());
    *opaque = kept->second.opaque;
    return true;
  }
  if (disk_ && disk_->load(image, w, h, out, opaque)) return true;
  art::Image img = draw_art(image, w, h, opaque);
  if (img.rgba.size() != n) return false;
  *out = img.rgba;
  keep(image, w, h, *out, *opaque);
  if (disk_) disk_->store(image, w, h, std::move(img.rgba), *opaque);
  return true;
}

void Renderer::keep(const std::string& image, int w, int h, const std::vector<uint8_t>& bgra, bool opaque) {
  // Small pictures stay in memory as pixels too: a lasting tint is baked
  // from them without drawing the picture again.
  constexpr size_t kKeepMax = 256 * 256 * 4, kKeepBudget = size_t{24} << 20;
  const size_t n = static_cast<size_t>(w) * h * 4;
  if (n > kKeepMax || bgra.size() < n) return;
  if (kept_bytes_ + n > kKeepBudget) {
    kept_.clear();
    kept_bytes_ = 0;
  }
  Kept& k = kept_[image + "|" + std::to_string(w) + "x" + std::to_string(h)];
  if (!k.pixels.empty()) return;
  k.pixels.assign(bgra.begin(), bgra.begin() + static_cast<std::ptrdiff_t>(n));
  k.opaque = opaque;
  kept_bytes_ += n;
}

Renderer::Tex* Renderer::art_texture(const std::string& image, int w, int h) {
  const std::string& key = key_of('a', image, w, h, 0);
  if (Tex* t = cached(key)) return t;
  bool opaque = false;
  Tex* t = nullptr;
  if (disk_ && software_) {
    // The software renderer's texture is plain memory: the file is read
    // straight into it.
    SDL_Texture* st = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    void* px = nullptr;
    int pitch = 0;
    if (st && SDL_LockTexture(st, nullptr, &px, &pitch) == 0) {
      bool read = disk_->read_into(image, w, h, static_cast<uint8_t*>(px), pitch, &opaque);
      SDL_UnlockTexture(st);
      if (read) return put(key, st, w, h, opaque);
    }
    if (st) SDL_DestroyTexture(st);
  } else if (disk_ && disk_->view(image, w, h, [&](const uint8_t* px, bool op) { t = upload(key, px, w, h, op); })) {
    return t;
  }
  art::Image img = draw_art(image, w, h, &opaque);
  if (img.rgba.size() != static_cast<size_t>(w) * h * 4) return nullptr;
  t = upload(key, img.rgba.data(), w, h, opaque);
  keep(image, w, h, img.rgba, opaque);
  if (disk_) disk_->store(image, w, h, std::move(img.rgba), opaque);
  return t;
}

Renderer::Tex* Renderer::tinted_texture(const std::string& image, int w, int h, uint32_t rgba) {
  const std::string key = key_of('t', image, w, h, rgba);
  if (Tex* t = cached(key)) return t;
  bool opaque = false;
  if (!picture_pixels(image, w, h, &load_buf_, &opaque)) return nullptr;
  // What the modulation would do to each pixel, done once (B, G, R, A).
  const unsigned m[4] = {rgba >> 8 & 0xff, (rgba >> 16) & 0xff, rgba >> 24, rgba & 0xff};
  const size_t n = static_cast<size_t>(w) * h * 4;
  for (size_t i = 0; i < n; ++i) load_buf_[i] = static_cast<uint8_t>((load_buf_[i] * m[i % 4] + 127) / 255);
  return upload(key, load_buf_.data(), w, h, opaque && (rgba & 0xff) == 0xff);
}

void Renderer::set_disk_cache(const std::string& dir) {
  if (text_cache_) text_cache_->save();
  text_cache_.reset();
  disk_ = dir.empty() ? nullptr : std::make_unique<art::DiskCache>(dir, art::DiskCache::code_version());
  if (!disk_ || !disk_->enabled() || font_data_[0].empty()) return;
  // Text is kept for these very font files, as SDL2_ttf of this version
  // drew it.
  std::string fonts = std::to_string(SDL_TTF_MAJOR_VERSION) + "." + std::to_string(SDL_TTF_MINOR_VERSION) + "." +
                      std::to_string(SDL_TTF_PATCHLEVEL);
  auto add = [&fonts](const std::string& file) {
    struct stat st{};
    fonts += "|" + file;
    if (!file.empty() && ::stat(file.c_str(), &st) == 0)
      fonts += ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec);
  };
  add(font_data_[0].path);
  add(font_data_[1].path);
  for (const Fallback& f : fallbacks_) {
    add(f.regular);
    add(f.bold);
  }
  text_cache_ = std::make_unique<TextCache>(disk_.get(), fonts);
}

void Renderer::flush_disk_cache() {
  if (text_cache_) text_cache_->save();
  if (disk_) disk_->flush();
}

TTF_Font* Renderer::face_font(int face, int px) {
  if (px < 1 || face < 0) return nullptr;
  auto it = fonts_.find({face, px});
  if (it != fonts_.end()) return it->second;
  if (!text_ready()) return nullptr;
  if (fonts_.size() >= 96) {
    for (auto& [k, f] : fonts_) ttf_->TTF_CloseFont(f);
    fonts_.clear();
  }
  TTF_Font* f = nullptr;
  if (face < 2) {
    auto& data = font_data_[face];
    if (data.empty()) return nullptr;
    f = ttf_->TTF_OpenFontRW(SDL_RWFromConstMem(data.data, static_cast<int>(data.size)), 1, px);
  } else {
    size_t k = static_cast<size_t>(face - 2) / 2;
    if (k >= fallbacks_.size()) return nullptr;
    bool bold = face % 2 == 1;
    const Fallback& fb = fallbacks_[k];
    f = ttf_->TTF_OpenFont((bold && !fb.bold.empty() ? fb.bold : fb.regular).c_str(), px);
    if (f && bold && fb.bold.empty()) ttf_->TTF_SetFontStyle(f, TTF_STYLE_BOLD);
  }
  if (f) fonts_[{face, px}] = f;
  return f;
}

std::function<int(char32_t)> Renderer::chooser(bool bold, int px, std::vector<TTF_Font*>* fonts) {
  fonts->assign(1, font(bold, px));
  for (size_t k = 0; k < fallbacks_.size(); ++k)
    fonts->push_back(face_font(static_cast<int>(2 + 2 * k + (bold ? 1 : 0)), px));
  return [fonts, ttf = ttf_](char32_t c) {
    for (size_t i = 0; i < fonts->size(); ++i)
      if ((*fonts)[i] && ttf->TTF_GlyphIsProvided32((*fonts)[i], c)) return static_cast<int>(i);
    return 0;
  };
}

namespace {

bool plain_ascii(const std::string& s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// Prepares `f` for one run: the direction and script steer the shaper.
void set_run(const TtfLib& ttf, TTF_Font* f, const text::Run& r) {
  ttf.TTF_SetFontDirection(f, r.rtl ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
  ttf.TTF_SetFontScriptName(f, r.script);
}

}  // namespace

int Renderer::text_width(const std::string& s, bool bold, int px) {
  if (s.empty()) return 0;
  int w = 0;
  if (text_cache_ && text_cache_->width(bold, px, s, &w)) return w;
  if (!measure_width(s, bold, px, &w)) return 0;
  if (text_cache_) text_cache_->put_width(bold, px, s, w);
  return w;
}

bool Renderer::metrics(bool bold, int px, int* height, int* skip) {
  if (text_cache_ && text_cache_->metrics(bold, px, height, skip)) return true;
  TTF_Font* f = font(bold, px);
  if (!f) return false;
  *height = ttf_->TTF_FontHeight(f);
  *skip = ttf_->TTF_FontLineSkip(f);
  if (text_cache_) text_cache_->put_metrics(bold, px, *height, *skip);
  return true;
}

bool Renderer::measure_width(const std::string& s, bool bold, int px, int* out) {
  TTF_Font* main = font(bold, px);
  if (!main) return false;
  int w = 0, h = 0;
  if (plain_ascii(s)) {
    set_run(*ttf_, main, text::Run{});
    ttf_->TTF_SizeUTF8(main, s.c_str(), &w, &h);
    *out = w;
    return true;
  }
  std::vector<TTF_Font*> fonts;
  text::Line line = text::split(s, chooser(bold, px, &fonts));
  int total = 0;
  for (const text::Run& r : line.runs) {
    TTF_Font* f = fonts[static_cast<size_t>(r.face)];
    set_run(*ttf_, f, r);
    std::string part = s.substr(r.begin, r.end - r.begin);
    if (ttf_->TTF_SizeUTF8(f, part.c_str(), &w, &h) == 0) total += w;
  }
  *out = total;
  return true;
}

SDL_Surface* Renderer::render_line(const std::string& s, bool bold, int px) {
  TTF_Font* main = font(bold, px);
  if (!main || s.empty()) return nullptr;
  const SDL_Color white{255, 255, 255, 255};
  if (plain_ascii(s)) {
    set_run(*ttf_, main, text::Run{});
    return ttf_->TTF_RenderUTF8_Blended(main, s.c_str(), white);
  }
  std::vector<TTF_Font*> faces;
  text::Line line = text::split(s, chooser(bold, px, &faces));
  std::vector<SDL_Surface*> parts;
  std::vector<TTF_Font*> fonts;
  int w = 0, ascent = ttf_->TTF_FontAscent(main), descent = -ttf_->TTF_FontDescent(main);
  for (const text::Run& r : line.runs) {
    TTF_Font* f = faces[static_cast<size_t>(r.face)];
    set_run(*ttf_, f, r);
    std::string part = s.substr(r.begin, r.end - r.begin);
    SDL_Surface* p = ttf_->TTF_RenderUTF8_Blended(f, part.c_str(), white);
    if (!p) continue;
    parts.push_back(p);
    fonts.push_back(f);
    w += p->w;
    ascent = std::max(ascent, ttf_->TTF_FontAscent(f));
    descent = std::max(descent, -ttf_->TTF_FontDescent(f));
  }
  if (parts.size() == 1 && fonts[0] == main) return parts[0];
  SDL_Surface* out = nullptr;
  if (w > 0) {
    int h = std::max(ttf_->TTF_FontHeight(main), ascent + descent);
    out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  }
  if (out) {
    SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, 255, 255, 255, 0));
    int x = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      // Runs of different fonts share one baseline.
      SDL_Rect d{x, ascent - ttf_->TTF_FontAscent(fonts[i]), parts[i]->w, parts[i]->h};
      SDL_SetSurfaceBlendMode(parts[i], SDL_BLENDMODE_NONE);
      SDL_BlitSurface(parts[i], nullptr, out, &d);
      x += parts[i]->w;
    }
  }
  for (SDL_Surface* p : parts) SDL_FreeSurface(p);
  return out;
}

std::string Renderer::cut_to(const std::string& s, bool bold, int px, float room) {
  float dots = static_cast<float>(text_width(kEllipsis, bold, px));
  // Trailing spaces before the ellipsis read as a gap.
  size_t end = text::fit_head(s, room - dots, [&](std::string_view v) {
    return static_cast<float>(text_width(std::string(v), bold, px));
  });
  while (end > 0 && s[end - 1] == ' ') --end;
  return s.substr(0, end) + kEllipsis;
}

Renderer::Tex* Renderer::text_texture(const std::string& text, bool bold, int px) {
  std::string& key = key_;
  key.assign(bold ? "s|b" : "s|r");
  append_int(key, px);
  key += '|';
  key += text;
  auto it = cache_.find(key);
  if (it != cache_.end()) {
    it->second.used = frame_;
    return &it->second;
  }
  if (text.empty()) return nullptr;
  std::string k = key;  // text_picture reuses the key buffer
  // White, so one texture serves every colour through colour modulation.
  SDL_Surface* s = text_picture(text, bold, px);
  if (!s) return nullptr;
  SDL_Texture* t = SDL_CreateTextureFromSurface(r_, s);
  int w = s->w, h = s->h;
  SDL_FreeSurface(s);
  if (!t) return nullptr;
  return put(k, t, w, h, false);
}

SDL_Surface* Renderer::text_picture(const std::string& text, bool bold, int px) {
  if (text_cache_)
    if (const TextCache::Picture* p = text_cache_->picture(bold, px, text)) {
      // A surface of our own pixels: the texture made from it copies them.
      return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(p->argb.data()), p->w, p->h, 32, p->w * 4,
                                                SDL_PIXELFORMAT_ARGB8888);
    }
  SDL_Surface* s = render_line(text, bold, px);
  if (!s) return nullptr;
  ++stats_.text_drawn;
  if (text_cache_ && s->format->format == SDL_PIXELFORMAT_ARGB8888 && SDL_LockSurface(s) == 0) {
    TextCache::Picture p;
    p.w = s->w;
    p.h = s->h;
    p.argb.resize(static_cast<size_t>(s->w) * static_cast<size_t>(s->h) * 4);
    for (int y = 0; y < s->h; ++y)
      std::memcpy(p.argb.data() + static_cast<size_t>(y) * s->w * 4, static_cast<const uint8_t*>(s->pixels) + y * s->pitch,
                  static_cast<size_t>(s->w) * 4);
    SDL_UnlockSurface(s);
    text_cache_->put_picture(bold, px, text, std::move(p));
  }
  return s;
}

void Renderer::evict() {
  if (layouts_.size() > 4096) layouts_.clear();
  if (bytes_ <= budget_) return;
  std::vector<std::pair<uint64_t, std::string>> old;
  for (auto& [k, t] : cache_)
    if (t.used < frame_) old.push_back({t.used, k});
  std::sort(old.begin(), old.end());
  for (auto& [used, k] : old) {
    if (bytes_ <= budget_ * 3 / 4) break;
    auto it = cache_.find(k);
    bytes_ -= it->second.bytes;
    SDL_DestroyTexture(it->second.tex);
    cache_.erase(it);
    ++evictions_;  // textures remembered by owners may be gone
  }
}

// -------------------------------------------------------------------- text

bool Renderer::fit(const std::string& text, bool bold, int px, float box_w, float box_h, bool allow_wrap,
                   TextLayout* out) {
  int line_h = 0, line_skip = 0;
  if (!metrics(bold, px, &line_h, &line_skip)) return false;
  out->px = px;
  out->line_h = line_h;
  out->line_skip = line_skip;
  out->lines.clear();
  auto width = [&](const std::string& s) { return text_width(s, bold, px); };
  // Wrap only where a second line has room.
  bool wrap = allow_wrap && box_h >= out->line_h + out->line_skip;
  bool ok = true;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? text.size() + 1 : nl + 1;
    if (!wrap) {
      int w = width(para);
      ok = ok && w <= box_w;
      out->lines.push_back({para, w});
      continue;
    }
    std::string cur;
    size_t i = 0;
    while (i <= para.size()) {
      size_t sp = para.find(' ', i);
      std::string word = para.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
      i = sp == std::string::npos ? para.size() + 1 : sp + 1;
      std::string cand = cur.empty() ? word : cur + " " + word;
      if (cur.empty() || width(cand) <= box_w) {
        cur = cand;
      } else {
        out->lines.push_back({cur, width(cur)});
        cur = word;
      }
    }
    int w = width(cur);
    out->lines.push_back({cur, w});
  }
  for (auto& l : out->lines) ok = ok && l.w <= box_w;
  int n = static_cast<int>(out->lines.size());
  ok = ok && out->line_h + (n - 1) * out->line_skip <= box_h;
  return ok;
}

Renderer::TextLayout Renderer::largest_fit(const std::string& text, bool bold, int px, float box_w, float box_h,
                                           bool wrap) {
  TextLayout best, t;
  if (fit(text, bold, px, box_w, box_h, wrap, &best)) return best;
  const int smallest = std::max(kMinTextPx, std::min(px, min_text_px(px)));
  int lo = smallest, hi = px - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (fit(text, bold, mid, box_w, box_h, wrap, &t)) {
      best = t;
      found = true;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (found) return best;
  // Smaller would not read: keep the lines that fit and cut the rest.
  fit(text, bold, smallest, box_w, box_h, wrap, &best);
  size_t keep = 1;
  while (keep < best.lines.size() && best.line_h + static_cast<int>(keep) * best.line_skip <= box_h) ++keep;
  bool dropped = keep < best.lines.size();
  best.lines.resize(keep);
  for (size_t i = 0; i < best.lines.size(); ++i) {
    Line& ln = best.lines[i];
    bool last = i + 1 == best.lines.size();
    if (ln.w > box_w || (last && dropped)) {
      ln.text = cut_to(last && dropped ? ln.text + " " : ln.text, bold, best.px, box_w);
      ln.w = text_width(ln.text, bold, best.px);
    }
  }
  return best;
}

const Renderer::TextLayout& Renderer::layout(const std::string& text, bool bold, int px, float box_w, float box_h,
                                             bool wrap) {
  std::string& key = key_;
  key.assign(bold ? "b" : "r");
  key += wrap ? 'w' : '1';
  append_int(key, px);
  key += '|';
  append_int(key, std::lround(box_w));
  key += 'x';
  append_int(key, std::lround(box_h));
  key += '|';
  key += text;
  auto it = layouts_.find(key);
  if (it != layouts_.end()) return it->second;
  std::string k = key;  // largest_fit reuses the key buffer
  TextLayout l = largest_fit(text, bold, px, box_w, box_h, wrap);
  return layouts_[k] = std::move(l);
}

void Renderer::draw_text_box(const std::string& text_in, bool bold, float px_full, Box box, eng::Align align,
                             eng::Color color, float sx, float sy, bool wrap, const Caret* caret) {
  if ((text_in.empty() && !caret) || font_data_[0].empty()) return;
  // While an element is shrunk (a panel opening), lay its text out at full
  // size and draw it scaled, so the same textures serve the whole tween.
  float kx = (sx > 0 && sx < 1) ? sx : 1, ky = (sy > 0 && sy < 1) ? sy : 1;
  float grow = sy > 1 ? sy : 1;
  float bw = box.w / kx, bh = box.h / ky;
  int px = std::max(1, static_cast<int>(std::lround(px_full * grow)));
  if (px > 1024) px = 1024;

  // A field too narrow for its text at the smallest size shows the end
  // where typing goes on, cut at the front.
  std::string text = text_in;
  size_t caret_at = caret ? std::min(caret->at, text.size()) : 0;
  if (caret && !text.empty()) {
    int small = std::max(kMinTextPx, std::min(px, min_text_px(px)));
    if (text_width(text, bold, small) > bw) {
      float dots = static_cast<float>(text_width(kEllipsis, bold, small));
      std::vector<text::CodePoint> cps = text::decode(text);
      size_t from = 0;
      for (size_t k = 0; k < cps.size(); ++k) {
        from = cps[k].at;
        if (text_width(text.substr(from), bold, small) + dots <= bw) break;
      }
      text = kEllipsis + text.substr(from);
      size_t head = std::string(kEllipsis).size();
      caret_at = caret_at <= from ? head : caret_at - from + head;
    }
  }

  const TextLayout& L = layout(text, bold, px, bw, bh, wrap);
  if (L.lines.empty() && !caret) return;
  int n = std::max<int>(1, static_cast<int>(L.lines.size()));
  float total = L.line_h + (n - 1) * L.line_skip;
  float y0 = (bh - total) / 2;
  bool snap = kx == 1 && ky == 1;
  auto line_x = [&](int w) {
    return align == eng::Align::Left ? 0.0f : align == eng::Align::Right ? bw - w : (bw - w) / 2;
  };
  int line_h = L.line_h;
  if (line_h == 0) {
    int skip = 0;
    if (!metrics(bold, L.px > 0 ? L.px : px, &line_h, &skip)) line_h = px;
  }
  auto fill = [&](float x, float y, float w, float h, eng::Color c) {
    SDL_FRect d{box.x + x * kx, box.y + y * ky, w * kx, h * ky};
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r_, channel(c.r), channel(c.g), channel(c.b), channel(c.a));
    SDL_RenderFillRectF(r_, &d);
  };
  // The selection sits behind the text it covers.
  if (caret && caret->all_selected && !L.lines.empty() && L.lines[0].w > 0) {
    const Line& ln = L.lines[0];
    float pad = std::max(2.0f, L.px * 0.08f);
    fill(line_x(ln.w) - pad, y0, static_cast<float>(ln.w) + 2 * pad, static_cast<float>(line_h),
         {0.33f, 0.58f, 0.98f, 0.38f});
  }
  for (size_t i = 0; i < L.lines.size(); ++i) {
    const Line& ln = L.lines[i];
    if (color.a <= 0) break;
    Tex* t = text_texture(ln.text, bold, L.px);
    if (!t) continue;
    float x = line_x(t->w), y = y0 + static_cast<float>(i) * L.line_skip;
    SDL_SetTextureColorMod(t->tex, channel(color.r), channel(color.g), channel(color.b));
    SDL_SetTextureAlphaMod(t->tex, channel(color.a));
    if (snap) {
      // Whole pixels, one texel a pixel: crisp glyphs.
      SDL_Rect d{static_cast<int>(std::lround(box.x + x)), static_cast<int>(std::lround(box.y + y)), t->w, t->h};
      SDL_RenderCopy(r_, t->tex, nullptr, &d);
    } else {
      SDL_FRect d{box.x + x * kx, box.y + y * ky, t->w * kx, t->h * ky};
      SDL_RenderCopyF(r_, t->tex, nullptr, &d);
    }
  }
  if (caret && caret->show) {
    float cx;
    bool empty = L.lines.empty() || (L.lines.size() == 1 && L.lines[0].text.empty());
    if (empty) {
      cx = align == eng::Align::Left ? 0.0f : align == eng::Align::Right ? bw : bw / 2;
    } else {
      // Fields keep to one line: the caret stands after the text before it,
      // counted from the right in right-to-left text.
      const Line& ln = L.lines[0];
      int before = text_width(ln.text.substr(0, std::min(caret_at, ln.text.size())), bold, L.px);
      bool rtl = text::split(ln.text, [](char32_t) { return 0; }).rtl;
      cx = line_x(ln.w) + static_cast<float>(rtl ? ln.w - before : before);
    }
    float cw = std::max(1.0f, (L.px > 0 ? L.px : px) / 14.0f);
    fill(std::clamp(cx - cw / 2, 0.0f, std::max(0.0f, bw - cw)), y0, cw, static_cast<float>(line_h), caret->color);
  }
}

void Renderer::draw_label(const eng::Engine& e, const eng::Object* o, float ppu) {
  const eng::Label& lb = *o->label;
  if (lb.color.a <= 0 || font_data_[0].empty()) return;
  // Labels follow their object's scale, like sprites.
  eng::Vec3 ls = o->lossy_scale();
  float ky = std::abs(ls.y), kx = std::abs(ls.x);
  int px = static_cast<int>(std::lround(lb.height * ky * ppu));
  if (px < 2) return;
  px = std::min(px, 1024);
  eng::Vec2 c = e.world_to_screen(o->position());
  float angle = -world_rotation(o);
  float room = lb.max_width * kx * ppu;
  // The fitting is measured once for as long as the label stays the same.
  Fitted& fit = fitted_[o->id()];
  if (fit.text != lb.text || fit.bold != lb.bold || fit.px != px || fit.room != room) {
    fit.text = lb.text;
    fit.bold = lb.bold;
    fit.px = px;
    fit.room = room;
    fit.shown = lb.text;
    fit.shown_px = px;
    if (lb.max_width > 0) {
      int w = text_width(fit.shown, lb.bold, px);
      if (w > room) {
        // Too wide for its place: smaller, down to a size that still reads,
        // then cut.
        int small = std::max(2, min_text_px(px));
        int fitted = static_cast<int>(px * room / static_cast<float>(w));
        while (fitted > small && text_width(fit.shown, lb.bold, fitted) > room) --fitted;
        if (fitted >= small) {
          fit.shown_px = fitted;
        } else {
          fit.shown_px = small;
          fit.shown = cut_to(fit.shown, lb.bold, small, room);
        }
      }
    }
  }
  const std::string& shown = fit.shown;
  px = fit.shown_px;
  Tex* t = text_texture(shown, lb.bold, px);
  if (!t) return;
  SDL_SetTextureColorMod(t->tex, channel(lb.color.r), channel(lb.color.g), channel(lb.color.b));
  SDL_SetTextureAlphaMod(t->tex, channel(lb.color.a));
  float left = c.x - t->w / 2.0f;
  if (angle == 0) {
    SDL_Rect d{static_cast<int>(std::lround(left)), static_cast<int>(std::lround(c.y - t->h / 2.0f)), t->w, t->h};
    SDL_RenderCopy(r_, t->tex, nullptr, &d);
  } else {
    SDL_FRect d{left, c.y - t->h / 2.0f, static_cast<float>(t->w), static_cast<float>(t->h)};
    SDL_RenderCopyExF(r_, t->tex, nullptr, &d, angle, nullptr, SDL_FLIP_NONE);
  }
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
  float ppu = v.h / (2 * ortho);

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
  float kx = v.w / eng::kCanvasW, ky = v.h / eng::kCanvasH;
  for (const eng::Object* o : e.ui_draw_order()) {
    const eng::UiElement& u = *o->ui;
    if (!u.visible || u.kind == eng::UiKind::Group) continue;
    eng::Rect r = e.ui_rect(o);
    Box b{v.x + r.x * kx, v.y + (eng::kCanvasH - r.y - r.h) * ky, r.w * kx, r.h * ky};
    if (b.w <= 1 || b.h <= 1) continue;
    draw_ui_element(e, o, b);
  }
}

void Renderer::draw_ui_element(const eng::Engine& e, const eng::Object* o, Box b) {
  const eng::UiElement& u = *o->ui;
  eng::Rect v = e.canvas_viewport();
  float font_px = u.font_size * v.h / eng::kCanvasH;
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

bool Renderer::save_png(const std::string& path, std::string* error, const ImageLib* image) {
  const ImageLib& img = image ? *image : image_lib();
  if (!img.ok()) {
    *error = "cannot save " + path + ": " + img.error;
    return false;
  }
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(r_, &w, &h) != 0 || w <= 0 || h <= 0) {
    *error = std::string("cannot read the picture: ") + SDL_GetError();
    return false;
  }
  // Opaque RGB: a window's alpha channel means nothing.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
  if (!s) {
    *error = std::string("cannot make a picture: ") + SDL_GetError();
    return false;
  }
  bool ok = SDL_RenderReadPixels(r_, nullptr, SDL_PIXELFORMAT_RGB24, s->pixels, s->pitch) == 0;
  if (!ok) *error = std::string("cannot read the picture: ") + SDL_GetError();
  // Encoded in memory, then written whole under a temporary name and
  // renamed: a full disk is reported and never leaves half a picture.
  std::vector<unsigned char> png;
  SDL_RWops* mem = ok ? SDL_AllocRW() : nullptr;
  if (ok && !mem) {
    ok = false;
    *error = std::string("cannot make a picture: ") + SDL_GetError();
  }
  if (mem) {
    mem->hidden.unknown.data1 = &png;
    // An append-only sink: it can tell where it is and nothing more.
    mem->size = [](SDL_RWops* ctx) -> Sint64 {
      return static_cast<Sint64>(static_cast<std::vector<unsigned char>*>(ctx->hidden.unknown.data1)->size());
    };
    mem->seek = [](SDL_RWops* ctx, Sint64 offset, int whence) -> Sint64 {
      if (offset != 0 || whence == RW_SEEK_SET) return -1;
      return static_cast<Sint64>(static_cast<std::vector<unsigned char>*>(ctx->hidden.unknown.data1)->size());
    };
    mem->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
    mem->write = [](SDL_RWops* ctx, const void* p, size_t size, size_t num) -> size_t {
      auto* out = static_cast<std::vector<unsigned char>*>(ctx->hidden.unknown.data1);
      const auto* b = static_cast<const unsigned char*>(p);
      out->insert(out->end(), b, b + size * num);
      return num;
    };
    mem->close = [](SDL_RWops* ctx) -> int {
      SDL_FreeRW(ctx);
      return 0;
    };
    if (img.IMG_SavePNG_RW(s, mem, 1) != 0) {
      ok = false;
      *error = "cannot save " + path + ": " + SDL_GetError();  // SDL2_image's errors are SDL's
    }
  }
  SDL_FreeSurface(s);
  return ok && eng::replace_file(path, png.data(), png.size(), error);
}

}  // namespace sdl
