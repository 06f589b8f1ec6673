#include "platform/sdl/ttf_lib.h"

#include <thread>

#include "late/late_lib.h"

namespace sdl {

LUDO_LATE_OPENER(TtfLib, open_ttf_lib, LUDO_TTF_FUNCTIONS)

const TtfLib& ttf_lib() {
  static const TtfLib m = open_ttf_lib(LUDO_LATE_SONAME(LUDO_SONAME_TTF));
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
