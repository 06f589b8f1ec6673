// SDL2_image's functions as saving a picture calls them. The desktop build
// opens the library when the first PNG is saved, so the program starts
// without it; the browser build links it in.
#pragma once

#include <SDL_image.h>

#include "late/late_table.h"

namespace sdl {

#define LUDO_IMAGE_FUNCTIONS(X) X(IMG_SavePNG_RW)

struct ImageLib {
  LUDO_LATE_TABLE(LUDO_IMAGE_FUNCTIONS)
};

// The library the program was built with, opened once (any thread may ask).
const ImageLib& image_lib();
// Opens the library named `soname`; a wrong name gives a table that only
// says why.
ImageLib open_image_lib(const char* soname);

}  // namespace sdl
