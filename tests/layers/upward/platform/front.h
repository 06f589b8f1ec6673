// A front end.
#pragma once

#include "engine/clock.h"
