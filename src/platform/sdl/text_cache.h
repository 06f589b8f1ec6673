// What text measured and looked like in earlier runs: widths, font heights
// and the white pictures of whole lines, kept in the picture cache's folder,
// so a later start draws its first frames without loading SDL2_ttf at all.
// Entries hold for the program's build (the cache's version) and for the
// font files they were made with (`fonts`, their names, sizes and times);
// any other set of fonts starts afresh.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace art {
class DiskCache;
}

namespace sdl {

class TextCache {
 public:
  struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> argb;  // w * h ARGB8888 pixels, rows packed
  };

  // Reads from and saves to `disk` (which outlives this).
  TextCache(art::DiskCache* disk, std::string fonts);

  bool width(bool bold, int px, const std::string& text, int* w);
  void put_width(bool bold, int px, const std::string& text, int w);
  // A font's line height and line skip.
  bool metrics(bool bold, int px, int* height, int* skip);
  void put_metrics(bool bold, int px, int height, int skip);
  const Picture* picture(bool bold, int px, const std::string& text);
  void put_picture(bool bold, int px, const std::string& text, Picture p);

  // When anything was added, queues the entries used in this run for
  // writing, in place of what was kept before: those used first (at
  // start-up) come first, up to kMaxFileBytes.
  void save();

  // Texts this long or more are not kept.
  static constexpr size_t kMaxText = 512;
  static constexpr int kMaxPicturePixels = 1 << 20;
  static constexpr size_t kMaxFileBytes = size_t{2} << 20;

 private:
  struct Entry {
    int a = 0, b = 0;
    Picture pic;
    uint64_t used = 0;  // when first used in this run (1 up), or 0
  };
  Entry* find(char kind, bool bold, int px, const std::string& text);
  void put(char kind, bool bold, int px, const std::string& text, Entry e);
  const std::string& key(char kind, bool bold, int px, const std::string& text);
  void load();
  bool parse(const std::vector<uint8_t>& b);

  art::DiskCache* disk_;
  std::string fonts_;
  bool loaded_ = false, dirty_ = false;
  uint64_t uses_ = 0;
  std::unordered_map<std::string, Entry> entries_;
  std::string key_;
};

}  // namespace sdl
