// The renderer's text: fonts and fallbacks per size, measuring, lines drawn
// once and kept, fitting into a box (shrunk, wrapped or cut), and labels.
#include "platform/sdl/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/sdl/renderer_parts.h"
#include "platform/sdl/text_cache.h"
#include "platform/sdl/text_runs.h"
#include "platform/sdl/ttf_lib.h"

namespace sdl {

using namespace draw;

namespace {

const char* const kEllipsis = "\u2026";

}  // namespace

// Faces are numbered: 0 and 1 are read from font_data_, and from 2 on each fallback takes a pair,
// even for regular and odd for bold. Face 5 gives k = (5 - 2) / 2 = 1 and is odd, so it is the
// bold of the second fallback. Null means a bad face or size, no font library, or a font that
// would not open.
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
    // The memory is not copied, so font_data_ has to outlive the open font. The 1 makes closing
    // the font free the stream too.
    f = ttf_->TTF_OpenFontRW(SDL_RWFromConstMem(data.data, static_cast<int>(data.size)), 1, px);
  } else {
    size_t k = static_cast<size_t>(face - 2) / 2;
    if (k >= fallbacks_.size()) return nullptr;
    bool bold = face % 2 == 1;
    const Fallback& fb = fallbacks_[k];
    f = ttf_->TTF_OpenFont((bold && !fb.bold.empty() ? fb.bold : fb.regular).c_str(), px);
    // A fallback without a bold file of its own opens the regular one and lets SDL_ttf thicken it.
    if (f && bold && fb.bold.empty()) ttf_->TTF_SetFontStyle(f, TTF_STYLE_BOLD);
  }
  // A failed open is not remembered, so the next call tries again.
  if (f) fonts_[{face, px}] = f;
  return f;
}

// Index 0 of the list is the main font and index 1 + k is fallback k. Fonts that did not open stay
// in as null so the indices hold. The function returned keeps a pointer to the list, which must
// therefore outlive it; its result becomes a run's face.
std::function<int(char32_t)> Renderer::chooser(bool bold, int px, std::vector<TTF_Font*>* fonts) {
  fonts->assign(1, font(bold, px));
  for (size_t k = 0; k < fallbacks_.size(); ++k)
    fonts->push_back(face_font(static_cast<int>(2 + 2 * k + (bold ? 1 : 0)), px));
  return [fonts, ttf = ttf_, miss = &missing_glyph_](char32_t c) {
    for (size_t i = 0; i < fonts->size(); ++i)
      if ((*fonts)[i] && ttf->TTF_GlyphIsProvided32((*fonts)[i], c)) return static_cast<int>(i);
    // No font has the character: it is reported, and the main font draws whatever it shows for a
    // missing glyph.
    if (*miss) (*miss)(c);
    return 0;
  };
}

// An empty name or one already listed changes nothing. A new font can change how a character is
// drawn and how wide it is, so layouts, label fittings and text textures made with the old list
// are dropped.
void Renderer::add_fallback_font(const std::string& file) {
  if (file.empty()) return;
  for (const Fallback& f : fallbacks_)
    if (f.regular == file) return;
  fallbacks_.push_back({file, {}});
  layouts_.clear();
  fitted_.clear();
  for (auto it = cache_.begin(); it != cache_.end();) {
    // Keys starting with "s|" are those text_texture builds; other textures do not depend on fonts
    // and stay.
    if (it->first.rfind("s|", 0) != 0) {
      ++it;
      continue;
    }
    bytes_ -= it->second.bytes;
    SDL_DestroyTexture(it->second.tex);
    it = cache_.erase(it);
    ++evictions_;  // owners may remember these
  }
}

namespace {

bool plain_ascii(const std::string& s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// Prepares `f` for one run: the direction and script steer the shaper.
void set_run(const TtfLib& ttf, TTF_Font* f, const text::Run& r) {
  // Direction and script stay set on the font, which is shared by later calls. So they are set
  // before each measuring or drawing, and plain ASCII passes a default Run to undo what an earlier
  // right-to-left run left.
  ttf.TTF_SetFontDirection(f, r.rtl ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
  ttf.TTF_SetFontScriptName(f, r.script);
}

}  // namespace

int Renderer::text_width(const std::string& s, bool bold, int px) {
  if (s.empty()) return 0;
  int w = 0;
  if (text_cache_ && text_cache_->width(bold, px, s, &w)) return w;
  // A failed measuring gives 0 but is not cached, so the width is measured properly once a font is
  // there.
  if (!measure_width(s, bold, px, &w)) return 0;
  if (text_cache_) text_cache_->put_width(bold, px, s, w);
  return w;
}

// On false, height and skip are left untouched.
bool Renderer::metrics(bool bold, int px, int* height, int* skip) {
  if (text_cache_ && text_cache_->metrics(bold, px, height, skip)) return true;
  TTF_Font* f = font(bold, px);
  if (!f) return false;
  *height = ttf_->TTF_FontHeight(f);
  *skip = ttf_->TTF_FontLineSkip(f);
  if (text_cache_) text_cache_->put_metrics(bold, px, *height, *skip);
  return true;
}

// Splits the text into runs just as render_line does and adds up their widths, so the result
// matches what is drawn side by side. ASCII skips the splitting and uses the main font alone.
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

// The caller owns the surface returned. Null means no font, empty text, or nothing that could be
// drawn.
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
  // SDL_ttf gives the descent as a negative number below the baseline, so it is negated to be
  // added to the ascent.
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
  // One run in the main font needs no joining and is handed over as it is. One run in a fallback
  // font still goes through the joining below, which puts it on the main font's baseline.
  if (parts.size() == 1 && fonts[0] == main) return parts[0];
  SDL_Surface* out = nullptr;
  if (w > 0) {
    // With a main font of ascent 20 and descent 5 and a fallback of 24 and 6, the surface is at
    // least 30 high, and the main font's runs start at 24 - 20 = 4.
    int h = std::max(ttf_->TTF_FontHeight(main), ascent + descent);
    out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  }
  if (out) {
    // Clear but white, so smoothing at the glyph edges does not mix in a dark colour.
    SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, 255, 255, 255, 0));
    int x = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      // Runs of different fonts share one baseline.
      SDL_Rect d{x, ascent - ttf_->TTF_FontAscent(fonts[i]), parts[i]->w, parts[i]->h};
      // Copies colour and alpha as they are instead of blending them with the background.
      SDL_SetSurfaceBlendMode(parts[i], SDL_BLENDMODE_NONE);
      SDL_BlitSurface(parts[i], nullptr, out, &d);
      x += parts[i]->w;
    }
  }
  for (SDL_Surface* p : parts) SDL_FreeSurface(p);
  return out;
}

// Sets aside the width of the ellipsis first, then keeps the longest head that fits the rest. The
// ellipsis is added even when nothing else fits, so the result can be wider than a very small
// room.
std::string Renderer::cut_to(const std::string& s, bool bold, int px, float room) {
  float dots = static_cast<float>(text_width(kEllipsis, bold, px));
  // Trailing spaces before the ellipsis read as a gap.
  size_t end = text::fit_head(s, room - dots, [&](std::string_view v) {
    return static_cast<float>(text_width(std::string(v), bold, px));
  });
  while (end > 0 && s[end - 1] == ' ') --end;
  return s.substr(0, end) + kEllipsis;
}

// Keys look like "s|b24|Play": weight, size, then the text. A hit is stamped with the current
// frame. The texture belongs to the cache, and null means there is nothing to draw.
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

// The caller frees the surface in both cases. One made from the text cache only borrows the
// pixels: freeing it leaves them alone, but it must not outlive the cached picture.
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
  // Only this format is kept, because the branch above reads cached pixels back as ARGB8888 with
  // rows of exactly w * 4 bytes.
  if (text_cache_ && s->format->format == SDL_PIXELFORMAT_ARGB8888 && SDL_LockSurface(s) == 0) {
    TextCache::Picture p;
    p.w = s->w;
    p.h = s->h;
    p.argb.resize(static_cast<size_t>(s->w) * static_cast<size_t>(s->h) * 4);
    // Row by row, since a surface's pitch may be larger than its width in bytes.
    for (int y = 0; y < s->h; ++y)
      std::memcpy(p.argb.data() + static_cast<size_t>(y) * s->w * 4, static_cast<const uint8_t*>(s->pixels) + y * s->pitch,
                  static_cast<size_t>(s->w) * 4);
    SDL_UnlockSurface(s);
    text_cache_->put_picture(bold, px, text, std::move(p));
  }
  return s;
}

// -------------------------------------------------------------------- text

bool Renderer::fit(const std::string& text, bool bold, int px, float box_w, float box_h, bool allow_wrap,
                   TextLayout* out) {
  // Lays the text out at one size and tells whether it fits. The lines are filled in even when
  // they do not fit, which largest_fit needs for cutting; only a missing font leaves the layout
  // untouched.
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
  // Running up to and including the size gives empty text one empty line, and "a\n" two lines, "a"
  // and "".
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
      // Words are added while the line fits. With words 40 wide, a space of 10 and a box of 100,
      // two words take 90 and the third would make 140, so it starts a new line. A word too wide
      // by itself still gets a line, and the check below then reports that the text does not fit.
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
  // The first line takes its height and each further one a skip: three lines of height 20 and skip
  // 24 need 20 + 2 * 24 = 68.
  ok = ok && out->line_h + (n - 1) * out->line_skip <= box_h;
  return ok;
}

// Tries the full size, then searches by halves between the smallest readable size and px - 1,
// taking it that whatever fits at one size also fits at a smaller one. With 12 and 29 as ends it
// tries 20 first, then 25 if that fits or 15 if not.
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
  // The first line stays even in a box too low for it. In a box 50 high, with height 20 and skip
  // 24, a second line ends at 44 and is kept, while a third would end at 68 and is dropped.
  size_t keep = 1;
  while (keep < best.lines.size() && best.line_h + static_cast<int>(keep) * best.line_skip <= box_h) ++keep;
  bool dropped = keep < best.lines.size();
  best.lines.resize(keep);
  for (size_t i = 0; i < best.lines.size(); ++i) {
    Line& ln = best.lines[i];
    bool last = i + 1 == best.lines.size();
    // The last line gets an ellipsis when lines after it were dropped, even if it fits by itself.
    if (ln.w > box_w || (last && dropped)) {
      ln.text = cut_to(last && dropped ? ln.text + " " : ln.text, bold, best.px, box_w);
      ln.w = text_width(ln.text, bold, best.px);
    }
  }
  return best;
}

// The key holds every input, such as "bw24|200x40|Play", with the box rounded to whole pixels. The
// text comes last, so a '|' in it cannot be taken for a separator. The reference points into
// layouts_ and ends when that is cleared.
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
  // Growth is not drawn scaled: the text is laid out at a larger size, so it stays sharp. At sy
  // 1.5 a size of 24 becomes 36; at sy 0.5 it stays 24, in a box taken as twice as high.
  float grow = sy > 1 ? sy : 1;
  float bw = box.w / kx, bh = box.h / ky;
  int px = std::max(1, static_cast<int>(std::lround(px_full * grow)));
  if (px > 1024) px = 1024;

  // A field too narrow for its text at the smallest size shows the end
  // where typing goes on, cut at the front.
  std::string text = text_in;
  size_t caret_at = caret ? std::min(caret->at, text.size()) : 0;
  if (caret && !text.empty()) {
    // The same lower limit as in largest_fit, so the front is cut only where shrinking could not
    // help.
    int small = std::max(kMinTextPx, std::min(px, min_text_px(px)));
    if (text_width(text, bold, small) > bw) {
      float dots = static_cast<float>(text_width(kEllipsis, bold, small));
      // Going by code points keeps the cut from splitting a UTF-8 sequence. If nothing fits, the
      // last character remains.
      std::vector<text::CodePoint> cps = text::decode(text);
      size_t from = 0;
      for (size_t k = 0; k < cps.size(); ++k) {
        from = cps[k].at;
        if (text_width(text.substr(from), bold, small) + dots <= bw) break;
      }
      text = kEllipsis + text.substr(from);
      size_t head = std::string(kEllipsis).size();
      // The caret moves with the cut. At byte 12 with 9 bytes removed and a 3-byte ellipsis it
      // lands at 12 - 9 + 3 = 6; inside the removed part it goes right after the ellipsis.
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
  // A layout made without font metrics has no line height, but the caret still needs one.
  if (line_h == 0) {
    int skip = 0;
    if (!metrics(bold, L.px > 0 ? L.px : px, &line_h, &skip)) line_h = px;
  }
  // Takes places in the layout, relative to the box and unscaled, and applies the shrinking here.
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
    // Leaves only the loop: the caret is drawn even when the text is invisible.
    if (color.a <= 0) break;
    Tex* t = text_texture(ln.text, bold, L.px);
    if (!t) continue;
    float x = line_x(t->w), y = y0 + static_cast<float>(i) * L.line_skip;
    // The modulation stays on the texture, which other texts may share, so it is set before each
    // draw.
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
      // Only the direction is wanted here, so every character may claim face 0.
      bool rtl = text::split(ln.text, [](char32_t) { return 0; }).rtl;
      cx = line_x(ln.w) + static_cast<float>(rtl ? ln.w - before : before);
    }
    float cw = std::max(1.0f, (L.px > 0 ? L.px : px) / 14.0f);
    // Keeps the whole caret inside the box. The inner max keeps the upper bound from falling below
    // zero, which clamp does not allow, when the box is narrower than the caret.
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
  // SDL turns clockwise for positive angles, hence the sign.
  float angle = -world_rotation(o);
  float room = lb.max_width * kx * ppu;
  // The fitting is measured once for as long as the label stays the same.
  Fitted& fit = fitted_[o->id()];
  // Whatever the fitting depends on has to be compared here, or a changed label keeps its old size
  // and text. The colour does not matter, as it is applied when drawing.
  if (fit.text != lb.text || fit.bold != lb.bold || fit.px != px || fit.room != room) {
    fit.text = lb.text;
    fit.bold = lb.bold;
    fit.px = px;
    fit.room = room;
    fit.shown = lb.text;
    fit.shown_px = px;
    // A width of zero or less means no limit.
    if (lb.max_width > 0) {
      int w = text_width(fit.shown, lb.bold, px);
      if (w > room) {
        // Too wide for its place: smaller, down to a size that still reads,
        // then cut.
        int small = std::max(2, min_text_px(px));
        // Width grows roughly with size, so the first guess is proportional: 40 px, 200 wide, in a
        // room of 150 gives 30. Glyph widths do not scale exactly, so the loop then steps down a
        // pixel at a time.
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
    // A null centre turns the label about the middle of its rectangle, which is the object's place
    // on the screen.
    SDL_RenderCopyExF(r_, t->tex, nullptr, &d, angle, nullptr, SDL_FLIP_NONE);
  }
}

}  // namespace sdl
