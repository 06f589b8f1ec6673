// Any bytes as a settings file: a few printable messages, and either every
// value from the file or none of it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.h"
#include "store/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  eng::Settings s;
  eng::Settings::LoadResult r = s.load_text(text);
  if (r.errors.size() > 11) fuzzcheck::fail("too many messages", std::to_string(r.errors.size()));
  for (const std::string& m : r.errors) {
    fuzzcheck::printable(m);
    if (m.size() > 1000) fuzzcheck::fail("overlong message", m);
  }
  eng::Settings d;
  for (const std::string& k : eng::Settings::keys()) {
    const std::string& v = *s.field(k);
    if (!r.errors.empty() && v != *d.field(k)) fuzzcheck::fail("a value used from a file with errors", k);
    if (k.size() > 4 && k.compare(k.size() - 4, 4, "_url") == 0) {
      for (char c : v) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) fuzzcheck::fail("link with a control byte", v);
      }
    }
  }
  return 0;
}
