// The floor for start-up and frame cost: a bare SDL2 program that opens the
// game's window (540 x 960, the same renderer choice) and draws frames of
// textured quads, then quits.
//
//   bench_minimal_sdl [--frames N] [--quads Q]     (defaults: 1 frame, 225 quads)
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  int frames = 1, quads = 225;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--quads") == 0) quads = std::atoi(argv[i + 1]);
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "bench_minimal_sdl: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* win = SDL_CreateWindow("Ludo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 540, 960, SDL_WINDOW_RESIZABLE);
  if (!win) return 1;
  const char* driver = SDL_GetCurrentVideoDriver();
  bool soft_only = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  if (soft_only) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Renderer* r = soft_only ? nullptr : SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!r) r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  if (!r) return 1;
  // One small picture, drawn as many quads spread over the window.
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 64, 64);
  static uint32_t px[64 * 64];
  for (int i = 0; i < 64 * 64; ++i) px[i] = 0xff000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  SDL_UpdateTexture(t, nullptr, px, 64 * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  for (int f = 0; f < frames; ++f) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
    SDL_SetRenderDrawColor(r, 20, 24, 36, 255);
    SDL_RenderClear(r);
    for (int q = 0; q < quads; ++q) {
      SDL_Rect d{(q % 15) * 36, (q / 15) * 64, 48, 48};
      SDL_RenderCopy(r, t, nullptr, &d);
    }
    SDL_RenderPresent(r);
  }
  SDL_DestroyTexture(t);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
