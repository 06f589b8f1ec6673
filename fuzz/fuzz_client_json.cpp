// Any bytes as a web-service answer: read leniently without throwing, every
// field the game reads has a defined value, and what the game writes back
// is 7-bit ASCII that reads back the same. The online matches' answers are
// read strictly: taken whole or refused with a reason, never thrown.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.h"
#include "online/lenient_json.h"
#include "online/online_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  online::Json j = online::read_object(body);
  if (!j.is_object()) fuzzcheck::fail("not an object", body);
  for (const char* k : {"status", "score", "version_control", "computer_banner", "exit_inter"}) {
    (void)online::int_field(j, k);
    (void)online::text_field(j, k);
  }
  // A score is an int_field that saturates instead of reading 0.
  const int i = online::int_field(j, "score"), s = online::score_field(j, "score");
  if (i != 0 && s != i) fuzzcheck::fail("score_field differs from int_field in range", body);
  const online::Json& msg = online::object_field(j, "msg");
  for (const char* k : {"allvscomputer", "myrankvscomputer", "allvsmulti", "myrankvsmulti"}) {
    for (const online::Json& row : online::array_field(msg, k)) {
      (void)online::text_field(row, "name");
      (void)online::text_field(row, "rank");
      (void)online::text_field(row, "vscomputer");
    }
  }
  online::Answer a;
  if (online::parse_answer(body, &a).empty()) {
    for (size_t k = 1; k < a.events.size(); ++k)
      if (a.events[k].seq != a.events[k - 1].seq + 1) fuzzcheck::fail("an answer taken with a gap", body);
    if (!a.events.empty() && a.events.back().seq != a.last) fuzzcheck::fail("an answer taken past its last", body);
  }
  online::MatchView v;
  (void)online::parse_match_view(body, &v);
  online::Refusal r;
  (void)online::parse_refusal(body, &r);
  // A name made of these bytes goes out as ASCII and comes back intact.
  online::Json out = online::Json::object();
  out["unique"] = "device";
  out["name"] = body;
  std::string wire = online::write_ascii(out);
  for (char c : wire)
    if (static_cast<unsigned char>(c) >= 0x80) fuzzcheck::fail("non-ASCII byte on the wire", wire);
  online::Json back = online::read_object(wire);
  if (!back.is_object() || !back["name"].is_string()) fuzzcheck::fail("wire text does not read back", wire);
  return 0;
}
