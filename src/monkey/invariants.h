// The engine's own invariants, checked by the monkey after every frame.
#pragma once

#include <string>

#include "engine/engine.h"

namespace monkey {

// The first broken invariant, or empty: no class-wide handle or board list
// reaching a dead object, every transform finite, at most the current seat's
// pieces eligible, and every piece's record consistent with its place.
std::string first_broken(const eng::Engine& e);

}  // namespace monkey
