// What every fuzz target checks of the messages it gets back.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzcheck {

// Stops the run with the reason; libFuzzer saves the input that did it.
[[noreturn]] inline void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz check failed: %s: %s\n", what, detail.c_str());
  std::abort();
}

inline void printable(const std::string& message) {
  for (char c : message) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) fail("control byte in a message", message);
  }
}

}  // namespace fuzzcheck
