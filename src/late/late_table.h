// The table of a library's functions that a program opening it by name
// calls through: a pointer for each function of LIST (an X-macro naming
// them), typed by the library's own header, and why the library is missing.
#pragma once

#include <string>

#define LUDO_LATE_POINTER_(f) decltype(&::f) f = nullptr;
#define LUDO_LATE_TABLE(LIST)                                 \
  LIST(LUDO_LATE_POINTER_)                                    \
  std::string error; /* why the library is not there, or empty */ \
  bool ok() const { return error.empty(); }
