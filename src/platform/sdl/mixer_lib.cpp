#include "platform/sdl/mixer_lib.h"

#if !defined(__EMSCRIPTEN__)
#include "late_sonames.h"
#include "platform/sdl/late_lib.h"
#endif

namespace sdl {

MixerLib open_mixer_lib(const char* soname) {
  MixerLib m;
#if defined(__EMSCRIPTEN__)
  (void)soname;
#define LUDO_MIXER_LINKED(f) m.f = &::f;
  LUDO_MIXER_FUNCTIONS(LUDO_MIXER_LINKED)
#undef LUDO_MIXER_LINKED
#else
  LateLib lib(soname);
#define LUDO_MIXER_FIND(f) lib.find(#f, &m.f);
  LUDO_MIXER_FUNCTIONS(LUDO_MIXER_FIND)
#undef LUDO_MIXER_FIND
  m.error = lib.error();
#endif
  return m;
}

const MixerLib& mixer_lib() {
#if defined(__EMSCRIPTEN__)
  static const MixerLib m = open_mixer_lib(nullptr);
#else
  static const MixerLib m = open_mixer_lib(LUDO_SONAME_MIXER);
#endif
  return m;
}

}  // namespace sdl
