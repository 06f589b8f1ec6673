// Opening a library by its soname when it is first needed, and finding its
// functions, for the libraries the program does not link (late_libs.cmake).
// Each library keeps a table of its functions, typed by its own header.
#pragma once

#include <SDL.h>

#include <string>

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
