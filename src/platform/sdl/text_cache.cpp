/*
 * Keeps text widths, font metrics and drawn lines of text in one map, and stores that map as a
 * single blob in the disk cache. The first lookup or store loads the blob; one written for other
 * fonts, or damaged, counts as empty. Entries are numbered when first used, and save writes those
 * in that order up to a size limit, so texts no longer asked for drop out. Nothing reaches the
 * disk until save is called.
 */
#include "platform/sdl/text_cache.h"

#include <algorithm>
#include <cstring>

#include "art/cache.h"

namespace sdl {

namespace {

// The name stands for the layout that save writes and parse reads; a change to one needs the same
// change in the other.
constexpr const char* kBlob = "text-v1";

// Lowest byte first, whatever the machine: 0x01020304 is stored as 04 03 02 01.
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_str(std::vector<uint8_t>& b, const std::string& s) {
  put32(b, static_cast<uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// Reads from a byte buffer, failing (for good) at the first short field.
struct Reader {
  const std::vector<uint8_t>& b;
  size_t at = 0;
  bool ok = true;
  uint32_t u32() {
    // The position never passes the end, so the subtraction cannot wrap around.
    if (!ok || b.size() - at < 4) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + size_t(i)]) << (8 * i);
    at += 4;
    return v;
  }
  bool bytes(size_t n, std::string* s) {
    if (!ok || b.size() - at < n) {
      ok = false;
      return false;
    }
    s->assign(reinterpret_cast<const char*>(b.data() + at), n);
    at += n;
    return true;
  }
};

}  // namespace

TextCache::TextCache(art::DiskCache* disk, std::string fonts) : disk_(disk), fonts_(std::move(fonts)) {}

// Gives keys such as "wb24|Play", where the first letter keeps the kinds apart. The result is a
// shared buffer that the next call overwrites.
const std::string& TextCache::key(char kind, bool bold, int px, const std::string& text) {
  key_.assign(1, kind);
  key_ += bold ? 'b' : 'r';
  key_ += std::to_string(px);
  key_ += '|';
  key_ += text;
  return key_;
}

TextCache::Entry* TextCache::find(char kind, bool bold, int px, const std::string& text) {
  load();
  auto it = entries_.find(key(kind, bold, px, text));
  if (it == entries_.end()) return nullptr;
  // Zero marks an entry loaded but not yet asked for. Using it does not set dirty_, so a session
  // that only reads leaves the file alone.
  if (!it->second.used) it->second.used = ++uses_;
  return &it->second;
}

void TextCache::put(char kind, bool bold, int px, const std::string& text, Entry e) {
  // Loading has to come first, or a later load could replace or clear what is stored here.
  load();
  if (text.size() >= kMaxText) return;
  e.used = ++uses_;
  entries_[key(kind, bold, px, text)] = std::move(e);
  dirty_ = true;
}

bool TextCache::width(bool bold, int px, const std::string& text, int* w) {
  Entry* e = find('w', bold, px, text);
  if (e) *w = e->a;
  return e != nullptr;
}

void TextCache::put_width(bool bold, int px, const std::string& text, int w) {
  Entry e;
  e.a = w;
  put('w', bold, px, text, std::move(e));
}

bool TextCache::metrics(bool bold, int px, int* height, int* skip) {
  Entry* e = find('m', bold, px, {});
  if (e) {
    *height = e->a;
    *skip = e->b;
  }
  return e != nullptr;
}

void TextCache::put_metrics(bool bold, int px, int height, int skip) {
  Entry e;
  e.a = height;
  e.b = skip;
  put('m', bold, px, {}, std::move(e));
}

const TextCache::Picture* TextCache::picture(bool bold, int px, const std::string& text) {
  Entry* e = find('p', bold, px, text);
  return e ? &e->pic : nullptr;
}

void TextCache::put_picture(bool bold, int px, const std::string& text, Picture p) {
  // Dividing instead of multiplying keeps the size check from overflowing.
  if (p.w <= 0 || p.h <= 0 || p.w > kMaxPicturePixels / p.h ||
      p.argb.size() != static_cast<size_t>(p.w) * static_cast<size_t>(p.h) * 4)
    return;
  Entry e;
  e.pic = std::move(p);
  put('p', bold, px, text, std::move(e));
}

// The file: the fonts' identity, then entries of key, two numbers and, for
// pictures, their size and pixels.
void TextCache::load() {
  if (loaded_) return;
  // Set before the attempt, so a missing or bad blob is not read again.
  loaded_ = true;
  std::vector<uint8_t> b;
  // A parse that fails midway has already added entries; clearing removes them.
  if (!disk_ || !disk_->load_blob(kBlob, &b) || !parse(b)) entries_.clear();
}

bool TextCache::parse(const std::vector<uint8_t>& b) {
  Reader r{b};
  std::string fonts;
  if (!r.bytes(r.u32(), &fonts) || fonts != fonts_) return false;
  const uint32_t n = r.u32();
  for (uint32_t i = 0; i < n && r.ok; ++i) {
    std::string k;
    Entry e;
    if (!r.bytes(r.u32(), &k) || k.empty()) return false;
    e.a = static_cast<int>(r.u32());
    e.b = static_cast<int>(r.u32());
    if (k[0] == 'p') {
      const uint32_t w = r.u32(), h = r.u32();
      if (!r.ok || w == 0 || h == 0 || w > kMaxPicturePixels / h) return false;
      std::string px;
      if (!r.bytes(size_t{w} * h * 4, &px)) return false;
      e.pic.w = static_cast<int>(w);
      e.pic.h = static_cast<int>(h);
      e.pic.argb.assign(px.begin(), px.end());
    }
    entries_[k] = std::move(e);
  }
  // Bytes left over count as damage, just like missing ones.
  return r.ok && r.at == b.size();
}

void TextCache::save() {
  if (!dirty_ || !disk_) return;
  dirty_ = false;
  std::vector<const std::pair<const std::string, Entry>*> order;
  for (const auto& kv : entries_)
    if (kv.second.used) order.push_back(&kv);
  std::sort(order.begin(), order.end(), [](auto* x, auto* y) { return x->second.used < y->second.used; });
  size_t bytes = 0, n = 0;
  for (; n < order.size(); ++n) {
    // The 24 covers the numbers beside key and pixels, at most five of four bytes each.
    bytes += order[n]->first.size() + order[n]->second.pic.argb.size() + 24;
    // The first entry over the limit ends the list, so the ones used earliest are kept.
    if (bytes > kMaxFileBytes) break;
  }
  std::vector<uint8_t> b;
  put_str(b, fonts_);
  put32(b, static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const auto& [k, e] = *order[i];
    put_str(b, k);
    put32(b, static_cast<uint32_t>(e.a));
    put32(b, static_cast<uint32_t>(e.b));
    if (k[0] == 'p') {
      put32(b, static_cast<uint32_t>(e.pic.w));
      put32(b, static_cast<uint32_t>(e.pic.h));
      b.insert(b.end(), e.pic.argb.begin(), e.pic.argb.end());
    }
  }
  disk_->store_blob(kBlob, std::move(b));
}

}  // namespace sdl
