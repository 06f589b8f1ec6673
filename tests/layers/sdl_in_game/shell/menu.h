// A game file that reaches for the window library.
#pragma once

#include <SDL.h>
