/*
 * Reads single fields out of loosely typed JSON, falling back to zero, empty text or an empty
 * container instead of throwing on a missing or mistyped one. Each reader finds its key through
 * member() and then tests the stored type; the two integer readers share integer() and differ only
 * in what an out-of-range value becomes. Array and object readers return a reference into the
 * caller's document or to a static, so that document must outlive the result.
 */
#include "online/lenient_json.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace online {

namespace {

const Json& empty_object() {
  static const Json o = Json::object();
  return o;
}

const Json& empty_array() {
  static const Json a = Json::array();
  return a;
}

const Json* member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

bool fits(int64_t v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

constexpr int kMax = std::numeric_limits<int32_t>::max();
constexpr int kMin = std::numeric_limits<int32_t>::min();

int clamp32(int64_t v) { return v > kMax ? kMax : v < kMin ? kMin : static_cast<int>(v); }

// Out of range: 0, or with `saturate` the nearest limit.
int from_digits(const std::string& s, bool saturate) {
  const char* b = s.data();
  const char* e = b + s.size();
  const bool negative = b != e && *b == '-';
  const char* digits = negative ? b + 1 : b;
  if (digits == e) return 0;
  // Must come before from_chars: the overflow return below does not look at where parsing stopped,
  // so twenty nines followed by a letter would saturate instead of reading 0.
  for (const char* p = digits; p != e; ++p)
    if (*p < '0' || *p > '9') return 0;
  int64_t v = 0;
  auto r = std::from_chars(b, e, v);
  if (r.ec == std::errc::result_out_of_range && saturate) return negative ? kMin : kMax;
  if (r.ec != std::errc() || r.ptr != e) return 0;
  if (!fits(v)) return saturate ? clamp32(v) : 0;
  return static_cast<int>(v);
}

int integer(const Json& obj, const char* key, bool saturate) {
  const Json* v = member(obj, key);
  if (!v) return 0;
  // Tested first because nlohmann counts an unsigned value as an integer too, and one above the
  // int64_t range would come out negative there. 3000000000 gives 2147483647 when saturating, else
  // 0.
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    return u <= static_cast<uint64_t>(kMax) ? static_cast<int>(u) : saturate ? kMax : 0;
  }
  if (v->is_number_integer()) {
    int64_t i = v->get<int64_t>();
    return fits(i) ? static_cast<int>(i) : saturate ? clamp32(i) : 0;
  }
  if (v->is_string()) return from_digits(v->get_ref<const std::string&>(), saturate);
  return 0;
}

}  // namespace

std::string write_ascii(const Json& j) { return j.dump(-1, ' ', true, Json::error_handler_t::replace); }

Json read_object(const std::string& body) {
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Json::object();
  return j;
}

int int_field(const Json& obj, const char* key) { return integer(obj, key, false); }

int score_field(const Json& obj, const char* key) { return integer(obj, key, true); }

std::string text_field(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (!v) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return v->dump();
  return {};
}

const Json& array_field(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  return v && v->is_array() ? *v : empty_array();
}

const Json& object_field(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  return v && v->is_object() ? *v : empty_object();
}

}  // namespace online
