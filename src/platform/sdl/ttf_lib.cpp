#include "platform/sdl/ttf_lib.h"

#include <thread>

#if !defined(__EMSCRIPTEN__)
#include "late_sonames.h"
#include "platform/sdl/late_lib.h"
#endif

namespace sdl {

TtfLib open_ttf_lib(const char* soname) {
  TtfLib m;
#if defined(__EMSCRIPTEN__)
  (void)soname;
#define LUDO_TTF_LINKED(f) m.f = &::f;
  LUDO_TTF_FUNCTIONS(LUDO_TTF_LINKED)
#undef LUDO_TTF_LINKED
#else
  LateLib lib(soname);
#define LUDO_TTF_FIND(f) lib.find(#f, &m.f);
  LUDO_TTF_FUNCTIONS(LUDO_TTF_FIND)
#undef LUDO_TTF_FIND
  m.error = lib.error();
#endif
  return m;
}

const TtfLib& ttf_lib() {
#if defined(__EMSCRIPTEN__)
  static const TtfLib m = open_ttf_lib(nullptr);
#else
  static const TtfLib m = open_ttf_lib(LUDO_SONAME_TTF);
#endif
  return m;
}

void preload_ttf_lib() {
#if !defined(__EMSCRIPTEN__)
  static bool started = false;
  if (started) return;
  started = true;
  // Detached: the table is a function-local static, so whoever needs it
  // first waits for this opening rather than starting another.
  std::thread([] { ttf_lib(); }).detach();
#endif
}

}  // namespace sdl
