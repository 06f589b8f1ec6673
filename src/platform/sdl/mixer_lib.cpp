/*
 * Opens SDL2_mixer's function table on the first call and keeps it until exit.
 */
#include "platform/sdl/mixer_lib.h"

#include "late/late_lib.h"

namespace sdl {

LUDO_LATE_OPENER(MixerLib, open_mixer_lib, LUDO_MIXER_FUNCTIONS)

const MixerLib& mixer_lib() {
  static const MixerLib m = open_mixer_lib(LUDO_LATE_SONAME(LUDO_SONAME_MIXER));
  return m;
}

}  // namespace sdl
