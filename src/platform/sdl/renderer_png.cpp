// Screenshots: what the renderer drew, saved as PNG.
#include "platform/sdl/renderer.h"

#include <cstdio>
#include <vector>

#include "platform/sdl/image_lib.h"
#include "store/atomic_file.h"

namespace sdl {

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
