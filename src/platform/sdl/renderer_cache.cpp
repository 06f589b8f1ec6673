// The renderer's textures: art drawn at the size it is shown, tinted copies,
// the pictures kept on disk between starts, and eviction over budget.
#include "platform/sdl/renderer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "art/art.h"
#include "platform/sdl/renderer_parts.h"
#include "platform/sdl/text_cache.h"

namespace sdl {

using namespace draw;

namespace {

// White throughout, with the shape only in the alpha, so the tint alone sets the colour; the
// corner radius is 22% of the shorter side.
art::Image rounded_rect(int w, int h) {
  art::Image img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 255)};
  float rad = std::min(w, h) * 0.22f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Distance outside the rounded corner, sampled at the pixel centre.
      float px = x + 0.5f, py = y + 0.5f;
      // The nearest point of the rectangle shrunk by the radius. At 100x100 the radius is 22: the
      // corner pixel lies 30.4 from (22, 22), so d is 8.4 and the alpha 0, while a pixel midway
      // along an edge has d -0.5 and alpha 1, so straight edges stay sharp.
      float cx = std::clamp(px, rad, w - rad), cy = std::clamp(py, rad, h - rad);
      float d = std::hypot(px - cx, py - cy) - rad;
      float a = std::clamp(0.5f - d, 0.0f, 1.0f);
      img.rgba[(static_cast<size_t>(y) * w + x) * 4 + 3] = static_cast<uint8_t>(std::lround(a * 255));
    }
  return img;
}

}  // namespace

// ------------------------------------------------------------------ caches

Renderer::Tex* Renderer::put(const std::string& key, SDL_Texture* t, int w, int h, bool opaque) {
  // Must agree with e.blend below: draw_picture sets the mode again only when it differs from the
  // recorded one.
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  // The key must be new: an entry already there would lose its texture undestroyed and be counted
  // in bytes_ twice. The pointer returned stays good until the entry is erased, since a growing
  // unordered_map does not move its elements.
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
  // tinted_texture goes through w * h * 4 bytes of the result, so art of any other size counts as
  // a failure.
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
  // The whole store is dropped, not just its oldest part; at no more than 256 KiB a picture, 24
  // MiB has room for at least 96.
  if (kept_bytes_ + n > kKeepBudget) {
    kept_.clear();
    kept_bytes_ = 0;
  }
  Kept& k = kept_[image + "|" + std::to_string(w) + "x" + std::to_string(h)];
  // Already kept: returning before the sum below keeps kept_bytes_ equal to what is held.
  if (!k.pixels.empty()) return;
  k.pixels.assign(bgra.begin(), bgra.begin() + static_cast<std::ptrdiff_t>(n));
  k.opaque = opaque;
  kept_bytes_ += n;
}

Renderer::Tex* Renderer::art_texture(const std::string& image, int w, int h) {
  // A reference to key_, which the next key_of overwrites, so no other key may be built before put
  // has copied it.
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
  // keep copies the pixels, so it has to run before store takes them by move.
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
  // Adding 127 rounds to the nearest: 200 under a factor of 128 gives 25727 / 255 = 100, and a
  // factor of 255 leaves the byte as it was.
  for (size_t i = 0; i < n; ++i) load_buf_[i] = static_cast<uint8_t>((load_buf_[i] * m[i % 4] + 127) / 255);
  return upload(key, load_buf_.data(), w, h, opaque && (rgba & 0xff) == 0xff);
}

void Renderer::set_disk_cache(const std::string& dir) {
  if (text_cache_) text_cache_->save();
  // The text cache was given a bare pointer to the disk cache, so it goes before disk_ is
  // replaced.
  text_cache_.reset();
  disk_ = dir.empty() ? nullptr : std::make_unique<art::DiskCache>(dir, art::DiskCache::code_version());
  if (!disk_ || !disk_->enabled() || font_data_[0].empty()) return;
  // Text is kept for these very font files, as SDL2_ttf of this version
  // drew it.
  std::string fonts = std::to_string(SDL_TTF_MAJOR_VERSION) + "." + std::to_string(SDL_TTF_MINOR_VERSION) + "." +
                      std::to_string(SDL_TTF_PATCHLEVEL);
  // A font file replaced under the same name changes the string through its size or time; a
  // fallback without a bold file adds just a bar.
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

// Takes the least recently used first and goes down to three quarters of the budget, from 192 MiB
// to 144 by default, so that it need not run again at the next new texture. Textures used in this
// frame stay, even if that leaves the total over budget.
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
    // draw_picture compares this count with the one its owner noted and looks the texture up again
    // when they differ; without it an owner could draw through a destroyed texture.
    ++evictions_;  // textures remembered by owners may be gone
  }
}

}  // namespace sdl
