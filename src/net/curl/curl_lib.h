// libcurl's functions as the HTTP client calls them, from the library opened
// when the first request is made, so the program starts without it and the
// libraries it pulls in (TLS, Kerberos, LDAP, SSH...).
#pragma once

#include <curl/curl.h>

#include "late/late_table.h"

namespace eng {

#define LUDO_CURL_FUNCTIONS(X)                                                                                  \
  X(curl_global_init) X(curl_multi_init) X(curl_multi_cleanup) X(curl_multi_add_handle)                       \
  X(curl_multi_remove_handle) X(curl_multi_perform) X(curl_multi_info_read) X(curl_easy_init)                 \
  X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_getinfo) X(curl_easy_strerror) X(curl_slist_append)    \
  X(curl_slist_free_all)

struct CurlLib {
  LUDO_LATE_TABLE(LUDO_CURL_FUNCTIONS)
};

// The library the program was built with, opened once, on the first call.
const CurlLib& curl_lib();
// Opens the library named `soname`; a wrong name gives a table that only
// says why.
CurlLib open_curl_lib(const char* soname);

}  // namespace eng
