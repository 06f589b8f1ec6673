// Writes every art catalog entry as a PNG, plus a contact sheet, and times
// the board.
//   bench_art_preview OUT_DIR [SIZE] [NAME[@WxH]...]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "art/art.h"

namespace {

// Draws each named picture through the art library and stores it as a PNG built by hand. write_png
// flattens the pixels into filtered rows, wraps them in a zlib stream and hands each part to
// chunk, which adds the length and the CRC-32. main also pastes every picture onto one grid, so
// that sheet can be written only after the loop. The timed board comes last and is drawn
// separately from the list.
uint32_t crc32(const uint8_t* d, size_t n, uint32_t c = 0) {
  c = ~c;
  for (size_t i = 0; i < n; ++i) {
    c ^= d[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// The length counts the data alone, but the CRC covers the type and the data, so both are joined
// in body first.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, uint32_t(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(body.data(), body.size()));
}

// PNG with stored (uncompressed) deflate blocks: large but dependency-free.
bool write_png(const std::string& path, const art::Image& im) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < im.h; ++y) {
    // Every PNG row starts with a filter byte; 0 means the pixels follow unchanged.
    raw.push_back(0);
    auto row = im.rgba.begin() + ptrdiff_t(y) * im.w * 4;
    raw.insert(raw.end(), row, row + im.w * 4);
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  // A stored block's length has 16 bits, hence the step of 65535. At 256x256 the rows take 256 *
  // 1025 = 262400 bytes: four full blocks and a last one of 260. The i == 0 test gives an empty
  // image its one final block.
  for (size_t i = 0; i < raw.size() || i == 0; i += 65535) {
    size_t n = std::min<size_t>(65535, raw.size() - i);
    z.push_back(i + n >= raw.size() ? 1 : 0);
    z.push_back(uint8_t(n)), z.push_back(uint8_t(n >> 8));
    // Deflate wants the length again with its bits inverted, low byte first like the length
    // itself.
    z.push_back(uint8_t(~n)), z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + ptrdiff_t(i), raw.begin() + ptrdiff_t(i + n));
    if (raw.empty()) break;
  }
  uint32_t a = 1, b = 0;
  // Adler-32 over the unpacked bytes, which closes the zlib stream. Unlike the block lengths, it
  // is stored high byte first.
  for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  put32(z, (b << 16) | a);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> hdr;
  put32(hdr, uint32_t(im.w)), put32(hdr, uint32_t(im.h));
  // 8 bits a channel, colour type 6 (RGBA), then the standard compression and filter methods and
  // no interlacing.
  hdr.insert(hdr.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", hdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return bool(f);
}

// Composites `im` over a checker-free grey sheet at (x, y).
void paste(art::Image& sheet, const art::Image& im, int x0, int y0) {
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) {
      int X = x0 + x, Y = y0 + y;
      if (X < 0 || Y < 0 || X >= sheet.w || Y >= sheet.h) continue;
      const uint8_t* s = &im.rgba[(size_t(y) * size_t(im.w) + size_t(x)) * 4];
      uint8_t* d = &sheet.rgba[(size_t(Y) * size_t(sheet.w) + size_t(X)) * 4];
      float a = float(s[3]) / 255.0f;
      // Only the colours are blended, so the sheet keeps its own alpha. Source 200 at alpha 128
      // over 120 gives about 160.2, and the added 0.5 rounds it to 160.
      for (int c = 0; c < 3; ++c) d[c] = uint8_t(float(s[c]) * a + float(d[c]) * (1 - a) + 0.5f);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR [SIZE] [NAME...]\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  int size = argc > 2 ? std::atoi(argv[2]) : 256;
  std::vector<std::string> names;
  for (int i = 3; i < argc; ++i) names.push_back(argv[i]);
  if (names.empty()) names = art::names();

  const int cols = 8, pad = 8;
  // Rounds up, so 9 names take (9 + 7) / 8 = 2 rows.
  int rows = int((names.size() + cols - 1) / cols);
  art::Image sheet{cols * (size + pad) + pad, rows * (size + pad) + pad, {}};
  sheet.rgba.assign(size_t(sheet.w) * size_t(sheet.h) * 4, 0);
  for (size_t i = 0; i < sheet.rgba.size(); i += 4) {
    size_t px = i / 4;
    int x = int(px % size_t(sheet.w)), y = int(px / size_t(sheet.w));
    uint8_t g = ((x / 16 + y / 16) % 2) ? 150 : 120;
    sheet.rgba[i] = g, sheet.rgba[i + 1] = g, sheet.rgba[i + 2] = uint8_t(g + 10), sheet.rgba[i + 3] = 255;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i];
    art::Size a = art::aspect(name);
    int w = size, h = size;
    // The longer side keeps the full size and the shorter one shrinks: 2:1 at 256 becomes 256x128,
    // never below 1 pixel.
    if (a.w > a.h) h = std::max(1, int(float(size) * a.h / a.w));
    if (a.h > a.w) w = std::max(1, int(float(size) * a.w / a.h));
    if (auto at = name.find('@'); at != std::string::npos) {
      // A size after the @ replaces the fitted one; a number that does not parse leaves its fitted
      // side in place.
      std::sscanf(name.c_str() + at + 1, "%dx%d", &w, &h);
      name = name.substr(0, at);
    }
    art::Image im = art::draw(name, w, h);
    // The file name keeps the @WxH part, so one picture asked for at two sizes gives two files.
    write_png(dir + "/" + names[i] + ".png", im);
    // Cells are spaced by size, so a picture with a larger @ size runs into its neighbours; paste
    // clips only at the sheet's edges.
    paste(sheet, im, pad + int(i % cols) * (size + pad), pad + int(i / cols) * (size + pad));
  }
  write_png(dir + "/sheet.png", sheet);

  auto t0 = std::chrono::steady_clock::now();
  art::Image board = art::draw("board", 1080, 1080);
  auto t1 = std::chrono::steady_clock::now();
  write_png(dir + "/board_1080.png", board);
  std::printf("board 1080x1080: %.1f ms\n", std::chrono::duration<double, std::milli>(t1 - t0).count());
  return 0;
}
