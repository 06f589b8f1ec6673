// Opening a library by its soname when it is first needed, and finding its
// functions, for the libraries the program does not link (late_libs.cmake).
// Each library keeps a table of its functions, typed by its own header.
#pragma once

#include <string>

#if defined(__EMSCRIPTEN__)

// The browser build links the libraries in: a table holds their functions.
#define LUDO_LATE_LINK_(f) table.f = &::f;
#define LUDO_LATE_OPENER(Table, name, LIST) \
  Table name(const char*) {                 \
    Table table;                            \
    LIST(LUDO_LATE_LINK_)                   \
    return table;                           \
  }
#define LUDO_LATE_SONAME(soname) nullptr

#else

#include <SDL.h>

#include "late_sonames.h"

// Defines `Table name(const char* soname)`: the library opened by its
// soname and each function of LIST found in it; a missing library or
// function gives a table that only says why.
#define LUDO_LATE_FIND_(f) lib.find(#f, &table.f);
#define LUDO_LATE_OPENER(Table, name, LIST) \
  Table name(const char* soname) {          \
    Table table;                            \
    ::sdl::LateLib lib(soname);             \
    LIST(LUDO_LATE_FIND_)                   \
    table.error = lib.error();              \
    return table;                           \
  }
// The soname found at configure time (late_sonames.h).
#define LUDO_LATE_SONAME(soname) soname

namespace sdl {

// One library's handle, or why it is missing. The handle is kept for the
// rest of the process: code and data of the library may be in use anywhere.
class LateLib {
 public:
  explicit LateLib(const char* soname) : soname_(soname ? soname : "") {
    handle_ = SDL_LoadObject(soname_.c_str());
    if (!handle_) error_ = "cannot load " + soname_ + " (" + SDL_GetError() + ")";
  }
  LateLib(const LateLib&) = delete;
  LateLib& operator=(const LateLib&) = delete;

  bool ok() const { return error_.empty(); }
  // Why the library or one of its functions is missing, or empty.
  const std::string& error() const { return error_; }

  // Points *fn at `name`; once one is missing the library counts as not
  // there, and the rest are left null.
  template <class F>
  void find(const char* name, F* fn) {
    *fn = nullptr;
    if (!ok()) return;
    void* p = SDL_LoadFunction(handle_, name);
    if (!p)
      error_ = soname_ + " has no " + name + " (" + SDL_GetError() + ")";
    else
      *fn = reinterpret_cast<F>(p);
  }

 private:
  std::string soname_, error_;
  void* handle_ = nullptr;
};

}  // namespace sdl

#endif
