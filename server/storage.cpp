#include "storage.h"

#include "pg_storage.h"
#include "sqlite_storage.h"

namespace ludo_server {

std::unique_ptr<Storage> open_storage(const std::string& database, size_t connections) {
  if (database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0)
    return std::make_unique<PgStorage>(database, connections);
  return std::make_unique<SqliteStorage>(database);
}

}  // namespace ludo_server
