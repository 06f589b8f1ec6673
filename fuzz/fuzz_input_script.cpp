// Any bytes as an input script: parsed or refused with one printable
// message, and what is accepted is in order and in range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.h"
#include "platform/input_script.h"

// Feeds the raw bytes to the parser under a fixed file name. A refusal has only its message
// checked; an accepted script has its entries walked, then its last frame looked up through at().
// A broken rule aborts the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  eng::InputScript s;
  std::string err;
  if (!eng::parse_input_script(text, "fuzz.txt", &s, &err)) {
    // rfind from position 0 can match only at the very start, so this is a prefix test.
    if (err.rfind("fuzz.txt:", 0) != 0) fuzzcheck::fail("message without file and line", err);
    fuzzcheck::printable(err);
    if (err.size() > 400) fuzzcheck::fail("overlong message", err);
    return 0;
  }
  // Starting at 1 also rejects a first entry at frame 0 or below; equal frames pass.
  int64_t last = 1;
  for (const eng::InputScript::Entry& e : s.entries) {
    if (e.frame < last) fuzzcheck::fail("entries out of order", std::to_string(e.frame));
    last = e.frame;
    const eng::InputEvent& ev = e.event;
    // NaN compares false with any limit, so the magnitude tests alone would let it through.
    if (!std::isfinite(ev.pos.x) || !std::isfinite(ev.pos.y) || std::fabs(ev.pos.x) > 100000 ||
        std::fabs(ev.pos.y) > 100000)
      fuzzcheck::fail("coordinate out of range", std::to_string(ev.pos.x) + "," + std::to_string(ev.pos.y));
    if (ev.touch < 0 || ev.touch > 99) fuzzcheck::fail("touch number out of range", std::to_string(ev.touch));
    if (e.shot && e.path.empty()) fuzzcheck::fail("shot without a file", "");
  }
  // With no entries, last is still 1 and frame 1 is looked up.
  for (const eng::InputScript::Entry* e : s.at(last)) {
    if (e->frame != last) fuzzcheck::fail("at() returned another frame", std::to_string(e->frame));
  }
  return 0;
}
