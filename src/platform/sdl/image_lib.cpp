/*
 * Opens the image library on first use and keeps one function table from then on.
 */
#include "platform/sdl/image_lib.h"

#include "late/late_lib.h"

namespace sdl {

LUDO_LATE_OPENER(ImageLib, open_image_lib, LUDO_IMAGE_FUNCTIONS)

const ImageLib& image_lib() {
  static const ImageLib m = open_image_lib(LUDO_LATE_SONAME(LUDO_SONAME_IMAGE));
  return m;
}

}  // namespace sdl
