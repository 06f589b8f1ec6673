// The secret a device gets at registration and sends with every change of
// its own scores or name. The server keeps only a hash of it, so a copy of
// the database does not hand out tokens; hashes are compared in constant
// time. Tokens carry 256 random bits, so a plain hash is enough (nothing to
// guess from it).
#pragma once

#include <string>

namespace ludo_server::tokens {

// A fresh token: 64 hex digits from the system's random source.
std::string make();
// What is stored for `token`: its SHA-256 in hex.
std::string hash(const std::string& token);
// Equal hashes, in time that does not depend on where they differ.
bool same(const std::string& a, const std::string& b);

}  // namespace ludo_server::tokens
