#include "platform/sdl/image_lib.h"

#if !defined(__EMSCRIPTEN__)
#include "late_sonames.h"
#include "platform/sdl/late_lib.h"
#endif

namespace sdl {

ImageLib open_image_lib(const char* soname) {
  ImageLib m;
#if defined(__EMSCRIPTEN__)
  (void)soname;
#define LUDO_IMAGE_LINKED(f) m.f = &::f;
  LUDO_IMAGE_FUNCTIONS(LUDO_IMAGE_LINKED)
#undef LUDO_IMAGE_LINKED
#else
  LateLib lib(soname);
#define LUDO_IMAGE_FIND(f) lib.find(#f, &m.f);
  LUDO_IMAGE_FUNCTIONS(LUDO_IMAGE_FIND)
#undef LUDO_IMAGE_FIND
  m.error = lib.error();
#endif
  return m;
}

const ImageLib& image_lib() {
#if defined(__EMSCRIPTEN__)
  static const ImageLib m = open_image_lib(nullptr);
#else
  static const ImageLib m = open_image_lib(LUDO_SONAME_IMAGE);
#endif
  return m;
}

}  // namespace sdl
