// The storage backends the server's tests run on.
#include "server_harness.h"
#include "sqlite_storage.h"

namespace server_test {

std::vector<std::string> backends() { return {"sqlite"}; }

std::unique_ptr<ludo_server::Storage> fresh_storage(const std::string& backend, const TempDir& dir) {
  if (backend == "sqlite") return std::make_unique<ludo_server::SqliteStorage>(dir.file("players.db"));
  ADD_FAILURE() << "unknown backend " << backend;
  return nullptr;
}

}  // namespace server_test
