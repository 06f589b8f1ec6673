/*
 * Holds the rate check for score rises and picks the storage backend from the database string's
 * prefix.
 */
#include "storage.h"

#include <algorithm>

#include "pg_storage.h"
#include "sqlite_storage.h"

namespace ludo_server {

// With burst 100, 10 ms a point and now 1000, a first rise of 60 moves tat to 1600. A second at
// once reaches 2200, 1200 ahead against 1000 allowed: retry in 200.
Raise::Kind check_rise(const RiseLimit& limit, int64_t points, int64_t& tat, int64_t& retry_ms) {
  if (limit.ms_per_point <= 0 || points <= 0) return Raise::stored;
  if (points > limit.burst) return Raise::too_big;
  int64_t start = std::max(tat, limit.now_ms);
  int64_t next = start + points * limit.ms_per_point;
  int64_t allowance = limit.burst * limit.ms_per_point;
  if (next - limit.now_ms > allowance) {
    retry_ms = next - limit.now_ms - allowance;
    return Raise::too_fast;
  }
  tat = next;
  return Raise::stored;
}

std::unique_ptr<Storage> open_storage(const std::string& database, size_t connections) {
  if (database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0)
    return std::make_unique<PgStorage>(database, connections);
  return std::make_unique<SqliteStorage>(database);
}

}  // namespace ludo_server
