// Why a request changes nothing: an HTTP status, a short code a client can
// switch on, and a sentence for people.
#pragma once

#include <string>

namespace ludo_server::online {

struct Refusal {
  int http = 400;
  std::string code;
  std::string message;
  int retry_after = 0;  // seconds, for a 429
};

}  // namespace ludo_server::online
