// ludo-monkey [--seed N] [--frames N] [--scene-frames N]
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "monkey/monkey.h"

namespace {

// Accepts a number only when it fills the whole argument. An empty argument fails, and "12x" fails
// although 12 has already been stored in v.
template <class T>
bool number(const char* s, T* v) {
  auto r = std::from_chars(s, s + std::strlen(s), *v);
  return *s && r.ec == std::errc() && *r.ptr == '\0';
}

constexpr const char* kUsage =
    "usage: ludo-monkey [--seed N] [--frames N] [--scene-frames N]\n"
    "Random taps, drags, pinches, wheel turns, back keys and typed text over\n"
    "every scene, headless; the engine's invariants are checked after every\n"
    "frame. A failure names its seed and frame; the same flags replay it.\n"
    "  --seed N          seed of the run (default 1)\n"
    "  --frames N        frames in all (default 100000)\n"
    "  --scene-frames N  frames before the next scene is loaded (default 3000)\n"
    "exit status: 0 no failure, 1 an invariant broke, 2 bad usage\n";

}  // namespace

int main(int argc, char** argv) {
  monkey::Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // ok first says whether a value follows the flag, and then whether that value was good. A flag
    // at the very end therefore drops to the last branch and is refused.
    bool ok = i + 1 < argc;
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--seed" && ok) {
      ok = number(argv[++i], &o.seed);
    } else if (a == "--frames" && ok) {
      // Zero and negative counts are refused, while the seed may be any number that fits its type.
      ok = number(argv[++i], &o.frames) && o.frames > 0;
    } else if (a == "--scene-frames" && ok) {
      ok = number(argv[++i], &o.scene_frames) && o.scene_frames > 0;
    } else {
      ok = false;
    }
    if (!ok) {
      // a still holds the flag, so "--frames 0" is reported as a bad '--frames'.
      std::fprintf(stderr, "ludo-monkey: bad argument '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // Progress goes to stderr, which leaves stdout with just the closing summary.
  o.progress = [](const std::string& m) { std::fprintf(stderr, "ludo-monkey: %s\n", m.c_str()); };
  monkey::Result r = monkey::run(o);
  if (!r.ok) {
    std::fprintf(stderr, "ludo-monkey: FAILED: %s\n", r.failure.c_str());
    return 1;
  }
  // The casts make each argument match its format whatever width the result's fields have.
  std::printf(
      "ludo-monkey: seed %llu, %lld frames over %d scenes, no failure\n"
      "  %lld frames in matches, %lld rolls, %lld captures, %lld pieces home\n",
      static_cast<unsigned long long>(o.seed), static_cast<long long>(r.frames), r.scenes_visited,
      static_cast<long long>(r.match_frames), static_cast<long long>(r.rolls), static_cast<long long>(r.captures),
      static_cast<long long>(r.finishes));
  return 0;
}
