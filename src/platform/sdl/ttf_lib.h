// SDL2_ttf's functions as the renderer calls them. The desktop build opens
// the library (and FreeType, HarfBuzz and what they pull in) by name when
// text is first measured that the text cache does not hold, so a start whose
// text is all cached never loads it before its first frame; the program
// then loads it on a thread of its own. The browser build links it in.
#pragma once

#include <SDL_ttf.h>

#include "late/late_table.h"

namespace sdl {

#define LUDO_TTF_FUNCTIONS(X)                                                                                 \
  X(TTF_Init) X(TTF_Quit) X(TTF_OpenFontRW) X(TTF_OpenFont) X(TTF_CloseFont) X(TTF_SetFontStyle)            \
  X(TTF_GlyphIsProvided32) X(TTF_SetFontDirection) X(TTF_SetFontScriptName) X(TTF_SizeUTF8)                \
  X(TTF_RenderUTF8_Blended) X(TTF_FontAscent) X(TTF_FontDescent) X(TTF_FontHeight) X(TTF_FontLineSkip)

struct TtfLib {
  LUDO_LATE_TABLE(LUDO_TTF_FUNCTIONS)
};

// The library the program was built with, opened once; a call while it is
// being opened on another thread waits for that.
const TtfLib& ttf_lib();
// Starts opening ttf_lib() on a thread of its own, once; where threads are
// not available, does nothing.
void preload_ttf_lib();
// Opens the library named `soname`; a wrong name gives a table that only
// says why.
TtfLib open_ttf_lib(const char* soname);

}  // namespace sdl
