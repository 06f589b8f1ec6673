// Draws what the engine holds through an SDL_Renderer: the world through the
// main camera inside the letterboxed canvas, then the interface on top.
// Artwork comes from art::draw at the pixel size it occupies; text from
// SDL2_ttf, each character in the first font that has it (DejaVu, then a
// fallback for the scripts DejaVu lacks), right-to-left scripts shaped and
// ordered. Both are cached as textures and, with a disk cache, kept between
// runs (text as measured and drawn: text_cache.h). Text never leaves its
// element's rect: a Text element wraps onto lines when the rect has room for
// more than one and shrinks until it fits, but not below a readable size;
// what does not fit then is cut with an ellipsis. Button captions, input
// text and board labels keep to one line.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "art/art.h"
#include "art/cache.h"
#include "engine/engine.h"

namespace sdl {

struct ImageLib;
struct TtfLib;
class TextCache;

class Renderer {
 public:
  // Does not own `r`. Text goes through `ttf` (default: ttf_lib()), which
  // must outlive this.
  explicit Renderer(SDL_Renderer* r, const TtfLib* ttf = nullptr);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Why text cannot be drawn (fonts missing, or SDL2_ttf once text needed
  // it and it could not start), or empty.
  const std::string& font_error() const { return font_error_; }
  // Fallback fonts found for the scripts DejaVu lacks (CJK, Hangul).
  int fallback_fonts() const { return static_cast<int>(fallbacks_.size()); }
  // Told of each character that no font draws, as text is measured (the
  // page fetches a font for it then).
  void on_missing_glyph(std::function<void(char32_t)> f) { missing_glyph_ = std::move(f); }
  // One more fallback font, after the others; text measured or drawn
  // before it is done again. A file already in the list is not added twice.
  void add_fallback_font(const std::string& file);

  // The smallest size text shrinks to before it is cut, for text asked at `px`.
  static int min_text_px(int px);

  // Draws one frame at the engine's window size. `exact` draws every picture
  // at its exact pixel size; otherwise pictures whose size changed since the
  // last frame use a size from a coarse ladder, so tweens do not redraw
  // artwork every frame.
  void draw(const eng::Engine& e, bool exact = false);
  // Saves what is drawn now (before presenting) as PNG, through `image`
  // (default: image_lib()).
  bool save_png(const std::string& path, std::string* error, const ImageLib* image = nullptr);

  struct Stats {
    int art_drawn = 0;   // artwork generated, in total
    int text_drawn = 0;  // text textures rendered, in total
    size_t textures = 0;
    size_t bytes = 0;
  };
  const Stats& stats() const { return stats_; }
  void set_budget(size_t bytes) { budget_ = bytes; }
  // Keeps drawn pictures as files under `dir` (see art::DiskCache); empty:
  // none. Pictures are then read from there when a later run needs them.
  void set_disk_cache(const std::string& dir);
  // Waits until the pictures queued for the disk cache, and the text the
  // text cache gained, are written.
  void flush_disk_cache();

  // The size ladder for changing pictures: rounds up, at most 2048.
  static int ladder(int px);

  // A font file mapped into memory.
  struct FontFile {
    const uint8_t* data = nullptr;
    size_t size = 0;
    void* map = nullptr;
    std::vector<uint8_t> bytes;  // when the file could not be mapped
    FontFile() = default;
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;
    ~FontFile() { clear(); }
    bool open(const std::string& path);
    void clear();
    bool empty() const { return size == 0; }
    std::string path;  // the file opened
  };

 private:
  struct Tex {
    SDL_Texture* tex = nullptr;
    int w = 0, h = 0;
    size_t bytes = 0;
    uint64_t used = 0;
    bool opaque = false;  // every pixel fully covered
    bool blend = true;    // the blend mode set on it
  };
  struct Line {
    std::string text;
    int w = 0;
  };
  struct TextLayout {
    int px = 0;
    int line_h = 0;   // height of one line's texture
    int line_skip = 0;
    std::vector<Line> lines;
  };
  struct Box {
    float x, y, w, h;  // window pixels, y down
  };

  void draw_world(const eng::Engine& e);
  void draw_ui(const eng::Engine& e);
  void draw_ui_element(const eng::Engine& e, const eng::Object* o, Box box);
  void draw_picture(uint64_t key_id, const std::string& image, Box box, eng::Color tint, float angle,
                    SDL_RendererFlip flip);
  // The focused field's caret and selection.
  struct Caret {
    eng::Color color;
    size_t at = 0;  // byte offset into the text
    bool show = false;
    bool all_selected = false;
  };
  void draw_text_box(const std::string& text, bool bold, float px, Box box, eng::Align align, eng::Color color,
                     float sx, float sy, bool wrap, const Caret* caret);
  void draw_label(const eng::Engine& e, const eng::Object* o, float ppu);
  // Fills the canvas with the camera's colour if that is still to be done.
  void backdrop();

  Tex* art_texture(const std::string& image, int w, int h);
  Tex* tinted_texture(const std::string& image, int w, int h, uint32_t rgba);
  Tex* text_texture(const std::string& text, bool bold, int px);
  // The cache key of a picture (kind 'a') or a tinted one ('t'), in key_.
  const std::string& key_of(char kind, const std::string& image, int w, int h, uint32_t tint);
  Tex* put(const std::string& key, SDL_Texture* t, int w, int h, bool opaque);
  Tex* cached(const std::string& key);  // marks it used this frame
  // Pixels are B, G, R, A bytes (the texture's ARGB8888).
  Tex* upload(const std::string& key, const uint8_t* bgra, int w, int h, bool opaque);
  // Draws a picture, in B, G, R, A order; *opaque: no pixel lets through.
  art::Image draw_art(const std::string& image, int w, int h, bool* opaque);
  // A picture's pixels from memory, the disk cache, or drawn.
  bool picture_pixels(const std::string& image, int w, int h, std::vector<uint8_t>* out, bool* opaque);
  void keep(const std::string& image, int w, int h, const std::vector<uint8_t>& bgra, bool opaque);
  void evict();

  // Faces: 0 regular, 1 bold, then per fallback its regular and bold.
  TTF_Font* face_font(int face, int px);
  // Which face draws each character: the main one if it has it, else the
  // first fallback that does.
  std::function<int(char32_t)> chooser(bool bold, int px, std::vector<TTF_Font*>* fonts);
  TTF_Font* font(bool bold, int px) { return face_font(bold ? 1 : 0, px); }
  // Width of one line as drawn, and its picture (white on transparent).
  int text_width(const std::string& text, bool bold, int px);
  // A face's line height and line skip; false when there is no font.
  bool metrics(bool bold, int px, int* height, int* skip);
  SDL_Surface* render_line(const std::string& text, bool bold, int px);
  bool measure_width(const std::string& text, bool bold, int px, int* w);
  // A line's picture: from the text cache, else drawn (and kept there).
  SDL_Surface* text_picture(const std::string& text, bool bold, int px);
  // `text` at `px` cut with an ellipsis to at most `room` pixels.
  std::string cut_to(const std::string& text, bool bold, int px, float room);
  const TextLayout& layout(const std::string& text, bool bold, int px, float box_w, float box_h, bool wrap);
  bool fit(const std::string& text, bool bold, int px, float box_w, float box_h, bool wrap, TextLayout* out);
  // The largest size up to `px` that fits; the smallest size if none does.
  TextLayout largest_fit(const std::string& text, bool bold, int px, float box_w, float box_h, bool wrap);

  // Starts SDL2_ttf once; false (and font_error_ set) when it cannot be.
  bool text_ready();

  SDL_Renderer* r_;
  bool software_ = false;  // textures are plain memory
  const TtfLib* ttf_given_;
  const TtfLib* ttf_ = nullptr;  // set by text_ready()
  bool ttf_inited_ = false;
  std::string font_error_;
  FontFile font_data_[2];  // regular, bold
  struct Fallback {
    std::string regular, bold;  // files; without a bold file the regular is drawn bold
  };
  std::vector<Fallback> fallbacks_;
  std::function<void(char32_t)> missing_glyph_;
  std::map<std::pair<int, int>, TTF_Font*> fonts_;

  std::unordered_map<std::string, Tex> cache_;
  std::unique_ptr<art::DiskCache> disk_;
  std::unique_ptr<TextCache> text_cache_;  // with the disk cache only
  std::vector<uint8_t> load_buf_;  // reused for every picture read
  struct Kept {
    std::vector<uint8_t> pixels;
    bool opaque = false;
  };
  std::unordered_map<std::string, Kept> kept_;
  size_t kept_bytes_ = 0;
  std::unordered_map<std::string, TextLayout> layouts_;
  // What each owner drew last: its size, to tell resting from changing; its
  // tint, as one that holds from a frame to the next is baked into a texture
  // of its own, so the blit needs no colour or alpha modulation; and the
  // texture it used.
  struct Owner {
    uint64_t frame = 0;
    int w = 0, h = 0;
    uint32_t tint = 0;
    std::string image;
    Tex* tex = nullptr;
    uint64_t gen = 0;
    int tw = 0, th = 0;
    bool baked = false;
    uint32_t tex_tint = 0;
  };
  std::unordered_map<uint64_t, Owner> owners_;
  // How each board label was fitted into its room, by object.
  struct Fitted {
    std::string text, shown;
    bool bold = false;
    int px = 0, shown_px = 0;
    float room = 0;
  };
  std::unordered_map<uint64_t, Fitted> fitted_;
  uint64_t evictions_ = 0;
  std::string key_;  // cache keys are built here, reusing its room
  bool exact_ = false;
  SDL_Rect clip_{0, 0, 0, 0};  // the canvas, in window pixels
  SDL_Color fill_{0, 0, 0, 255};
  bool fill_pending_ = false;
  // A scene that replaces another fades in from the backdrop's colour.
  std::string scene_;
  double scene_since_ = -1;
  const eng::Engine* drawn_engine_ = nullptr;
  int64_t drawn_frame_ = -1;
  uint64_t frame_ = 0;
  size_t bytes_ = 0;
  size_t budget_ = size_t{192} << 20;
  Stats stats_;
};

}  // namespace sdl
