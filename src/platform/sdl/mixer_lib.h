// SDL2_mixer's functions as the sound backend calls them. The desktop build
// opens the library on the first call, on the thread that opens the sound
// device, so the program starts without it; the browser build links it in.
#pragma once

#include <SDL_mixer.h>

#include "late/late_table.h"

namespace sdl {

#define LUDO_MIXER_FUNCTIONS(X)                                                                              \
  X(Mix_OpenAudioDevice) X(Mix_QuerySpec) X(Mix_CloseAudio) X(Mix_AllocateChannels) X(Mix_Volume)          \
  X(Mix_QuickLoad_RAW) X(Mix_FreeChunk) X(Mix_PlayChannelTimed) X(Mix_HaltChannel) X(Mix_Playing)

struct MixerLib {
  LUDO_LATE_TABLE(LUDO_MIXER_FUNCTIONS)
};

// The library the program was built with, opened once (any thread may ask).
const MixerLib& mixer_lib();
// Opens the library named `soname`; a wrong name gives a table that only
// says why.
MixerLib open_mixer_lib(const char* soname);

}  // namespace sdl
