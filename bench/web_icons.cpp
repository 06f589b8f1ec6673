// The browser build's icons, drawn by the game's own art: the logo on the
// game's backdrop, at the sizes browsers and phones ask for. Written as PAM
// (RGBA) files; the page's packaging turns them into PNG.
//   bench_web_icons OUT_DIR
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "art/art.h"

namespace {

// `top` over `base` at (x0, y0), straight alpha both.
void over(art::Image& base, const art::Image& top, int x0, int y0) {
  for (int y = 0; y < top.h; ++y)
    for (int x = 0; x < top.w; ++x) {
      int X = x0 + x, Y = y0 + y;
      if (X < 0 || Y < 0 || X >= base.w || Y >= base.h) continue;
      const uint8_t* s = &top.rgba[(size_t(y) * size_t(top.w) + size_t(x)) * 4];
      uint8_t* d = &base.rgba[(size_t(Y) * size_t(base.w) + size_t(X)) * 4];
      float sa = float(s[3]) / 255, da = float(d[3]) / 255, a = sa + da * (1 - sa);
      for (int c = 0; c < 3; ++c)
        d[c] = a > 0 ? uint8_t(std::lround((float(s[c]) * sa + float(d[c]) * da * (1 - sa)) / a)) : 0;
      d[3] = uint8_t(std::lround(a * 255));
    }
}

// The logo at `fill` of the side, centred on the backdrop.
art::Image icon(int side, float fill) {
  art::Image im = art::draw("bg", side, side);
  int s = int(std::lround(float(side) * fill));
  over(im, art::draw("logo", s, s), (side - s) / 2, (side - s) / 2);
  return im;
}

bool write_pam(const std::string& path, const art::Image& im) {
  std::ofstream f(path, std::ios::binary);
  f << "P7\nWIDTH " << im.w << "\nHEIGHT " << im.h << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  f.write(reinterpret_cast<const char*>(im.rgba.data()), std::streamsize(im.rgba.size()));
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Maskable icons are cut to any shape inside the middle 80 %: the logo
  // keeps well within it.
  struct Want {
    const char* name;
    int side;
    float fill;
  };
  const Want wants[] = {{"icon-512", 512, 0.9f}, {"icon-192", 192, 0.9f}, {"icon-180", 180, 0.86f},
                        {"icon-32", 32, 1.0f},   {"maskable-512", 512, 0.68f}};
  for (const Want& w : wants) {
    std::string path = dir + "/" + w.name + ".pam";
    if (!write_pam(path, icon(w.side, w.fill))) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
