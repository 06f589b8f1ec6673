/*
 * Loads libcurl's function table once, on first use, and shares it from then on.
 */
#include "net/curl/curl_lib.h"

#include "late/late_lib.h"

namespace eng {

LUDO_LATE_OPENER(CurlLib, open_curl_lib, LUDO_CURL_FUNCTIONS)

const CurlLib& curl_lib() {
  static const CurlLib c = open_curl_lib(LUDO_LATE_SONAME(LUDO_SONAME_CURL));
  return c;
}

}  // namespace eng
