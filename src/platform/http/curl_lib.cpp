/*
 * Fills a table of curl functions by name from a library opened at run time, and keeps one table
 * for the process.
 */
#include "platform/http/curl_lib.h"

#include "late_sonames.h"
#include "platform/sdl/late_lib.h"

namespace eng {

CurlLib open_curl_lib(const char* soname) {
  CurlLib c;
  sdl::LateLib lib(soname);
#define LUDO_CURL_FIND(f) lib.find(#f, &c.f);
  LUDO_CURL_FUNCTIONS(LUDO_CURL_FIND)
#undef LUDO_CURL_FIND
  c.error = lib.error();
  return c;
}

const CurlLib& curl_lib() {
  static const CurlLib c = open_curl_lib(LUDO_SONAME_CURL);
  return c;
}

}  // namespace eng
