// The dice are the game's and the server's alike (src/dice/); the service
// names them in its own namespace.
#pragma once

#include "dice/dice.h"

namespace ludo_server::online {

using dice::commitment;
using dice::derive_roll;
using dice::Digest;
using dice::fresh_seed;
using dice::Seed;
using dice::seed_from_hex;
using dice::seeds_digest;
using dice::to_hex;

}  // namespace ludo_server::online
