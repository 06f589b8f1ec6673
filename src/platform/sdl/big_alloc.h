// SDL's memory, with large blocks (whole pictures and textures) mapped and
// filled with pages in one call rather than a page fault at a time: a
// fresh process pays for each page it touches, and the first frame touches
// megabytes of them.
#pragma once

namespace sdl {

// Installs the allocator for SDL and its libraries. Call before any SDL
// call; does nothing (and answers false) once SDL has allocated anything,
// or where there is no mmap.
bool use_big_alloc();

}  // namespace sdl
