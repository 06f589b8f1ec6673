// Any bytes as a stored match: the first line as its text form, the rest as
// actions (a byte below 0x80 rolls its value mod 8, others move piece
// value mod 8, so refused actions come too). A state read or reached must be
// sound and read back equal; a refused action changes nothing; the computer
// only ever names a legal piece.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "rules/computer.h"
#include "rules/replay.h"
#include "rules/text.h"

namespace {
void sound(const rules::MatchState& s) {
  if (const char* why = rules::state_fault(s)) fuzzcheck::fail(why, rules::to_text(s));
  const rules::FromText back = rules::from_text(rules::to_text(s));
  if (!back.ok || !(back.state == s)) fuzzcheck::fail("does not read back", rules::to_text(s));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t nl = all.find('\n');
  const std::string_view text = all.substr(0, nl);
  const rules::FromText f = rules::from_text(text);
  if (!f.ok) {
    if (!f.error || f.offset > text.size()) fuzzcheck::fail("a refusal without its reason", std::string(text));
    return 0;
  }
  if (rules::to_text(f.state) != text) fuzzcheck::fail("taken in another spelling", std::string(text));
  rules::MatchState s = f.state;
  sound(s);
  rules::Events ev;
  for (size_t i = nl == std::string_view::npos ? size : nl + 1; i < size; ++i) {
    const uint8_t b = data[i];
    const rules::Action a = b < 0x80 ? rules::roll_action(b % 8) : rules::move_action(b % 8);
    if (s.phase == rules::Phase::AwaitingMove) {
      const int p = rules::choose(s, s.die);
      if (p < 0 || !(rules::legal_moves(s) >> p & 1u)) fuzzcheck::fail("the computer names an illegal piece", rules::to_text(s));
    }
    const rules::MatchState before = s;
    if (rules::apply(s, a, ev) != rules::Result::Ok) {
      if (!(s == before) || !ev.empty()) fuzzcheck::fail("a refused action changed the match", rules::to_text(before));
      continue;
    }
    sound(s);
  }
  return 0;
}
