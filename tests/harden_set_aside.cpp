// A file that is moved aside keeps the only copy of what it held: the move
// must reach the disk, so its folder is synced once the new name is in it.
// Folder syncs are recorded through the seam every one goes through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop_device.h"
#include "store/durable_rename.h"
#include "store/sqlite/sqlite_store.h"

namespace {

namespace fs = std::filesystem;

struct Sync {
  std::string folder;
  std::vector<std::string> names;  // what the folder held when it was synced
};
std::vector<Sync> g_syncs;

int record_sync(int fd) {
  char buf[PATH_MAX] = {};
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
  Sync s;
  s.folder = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(s.folder, ec)) s.names.push_back(e.path().filename().string());
  g_syncs.push_back(std::move(s));
  return ::fsync(fd);
}

TEST(SetAside, TheMovedFileIsSyncedUnderItsNewName) {
  struct Case {
    const char* what;
    const char* file;
    std::string bytes;
    const char* aside_prefix;
    std::function<void(const fs::path&)> run;
  } cases[] = {
      {"an unreadable device identifier", "device_id", "not an id", "device_id.unreadable-",
       [](const fs::path& dir) { eng::DesktopDevice d(dir.string()); }},
      {"a damaged store", "game.db", std::string(4096, 'x'), "game.db.corrupt-",
       [](const fs::path& dir) { eng::open_store(dir.string()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = fs::temp_directory_path() / ("ludo-aside-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / c.file, std::ios::binary) << c.bytes;
    g_syncs.clear();
    eng::folder_sync = record_sync;
    c.run(dir);
    eng::folder_sync = ::fsync;
    bool synced_after_move = false;
    for (const Sync& s : g_syncs) {
      if (fs::path(s.folder) != fs::canonical(dir)) continue;
      for (const std::string& n : s.names) synced_after_move = synced_after_move || n.starts_with(c.aside_prefix);
    }
    EXPECT_TRUE(synced_after_move) << g_syncs.size() << " folder syncs, none of the folder with the moved file";
    fs::remove_all(dir);
  }
}

}  // namespace
