// The store on a failing disk: writes that cannot be made, start-ups that
// cannot open the file, and how often it syncs. Faults come from the test
// file layer (store_vfs.h); where the machine lets us, a real full disk and
// a real read-only folder are used too.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store/sqlite/sqlite_store.h"
#include "store_fixture.h"
#include "store_vfs.h"

using eng::SqliteStore;
using eng::open_store;
using namespace storetest;

namespace {

SqliteStore* sqlite(const eng::OpenResult& r) { return dynamic_cast<SqliteStore*>(r.store.get()); }

struct Reports {
  std::vector<std::string> lines;
  eng::StoreReport fn() {
    return [this](const std::string& m) { lines.push_back(m); };
  }
};

// A write is one transaction synced to the log before the call returns.
TEST(StoreDurability, EveryWriteIsSyncedToTheWriteAheadLog) {
  testvfs::Scope scope;
  TempDir dir;
  auto r = open_store(dir.str());
  ASSERT_TRUE(sqlite(r)->on_disk());
  testvfs::faults().wal_syncs = testvfs::faults().journal_syncs = 0;
  for (int i = 1; i <= 5; ++i) {
    r.store->set_int("comp_score", i);
    EXPECT_GE(testvfs::faults().wal_syncs, i) << "write " << i << " returned before its log was synced";
  }
  EXPECT_EQ(testvfs::faults().journal_syncs, 0);
  EXPECT_EQ(ask(dir / "game.db", "PRAGMA journal_mode"), "wal");
}

TEST(StoreFullDisk, AFailedWriteIsKeptReportedOnceAndRetried) {
  struct Case {
    const char* what;
    int rc;
    const char* said;
  };
  const Case cases[] = {
      {"disk full", SQLITE_FULL, "the disk is full"},
      {"I/O error", SQLITE_IOERR_WRITE, "disk I/O error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testvfs::Scope scope;
    TempDir dir;
    Reports rep;
    {
      auto r = open_store(dir.str(), rep.fn());
      r.store->set_int("comp_score", 1);
      testvfs::faults().write_rc = c.rc;
      r.store->set_int("sound", 1);
      r.store->set_string("name", "Asha");
      r.store->set_int("comp_score", 2);
      EXPECT_EQ(r.store->get_int("sound"), 1);
      EXPECT_EQ(r.store->get_string("name"), "Asha");
      EXPECT_EQ(r.store->get_int("comp_score"), 2);
      EXPECT_EQ(sqlite(r)->unsaved(), 3u);
      ASSERT_EQ(rep.lines.size(), 1u);
      EXPECT_TRUE(contains(rep.lines[0], "could not save to " + (dir / "game.db").string() + ": " + c.said))
          << rep.lines[0];
      EXPECT_TRUE(contains(rep.lines[0], "kept in memory")) << rep.lines[0];

      testvfs::faults().write_rc = 0;
      r.store->set_int("rate_us_done", 1);
      EXPECT_EQ(sqlite(r)->unsaved(), 0u);
      ASSERT_EQ(rep.lines.size(), 2u);
      EXPECT_TRUE(contains(rep.lines[1], "works again")) << rep.lines[1];
    }
    auto again = open_store(dir.str());
    EXPECT_EQ(again.store->get_int("sound"), 1);
    EXPECT_EQ(again.store->get_string("name"), "Asha");
    EXPECT_EQ(again.store->get_int("comp_score"), 2);
    EXPECT_EQ(again.store->get_int("rate_us_done"), 1);
  }
}

TEST(StoreFullDisk, WritesStillFailingAtTheEndAreNamed) {
  testvfs::Scope scope;
  TempDir dir;
  Reports rep;
  {
    auto r = open_store(dir.str(), rep.fn());
    testvfs::faults().write_rc = SQLITE_FULL;
    r.store->set_int("sound", 0);
  }
  ASSERT_EQ(rep.lines.size(), 2u);
  EXPECT_TRUE(contains(rep.lines[1], "could not be saved")) << rep.lines[1];
  EXPECT_TRUE(contains(rep.lines[1], "sound")) << rep.lines[1];
}

// A read that fails must not look like a missing key: the game would
// write the "missing" score back as 0 plus its change.
TEST(StoreFullDisk, AFailedReadGivesTheLastKnownValue) {
  testvfs::Scope scope;
  TempDir dir;
  auto a = open_store(dir.str());
  auto b = open_store(dir.str());
  a.store->set_int("comp_score", 5);
  a.store->set_string("name", "Asha");
  EXPECT_EQ(b.store->get_int("comp_score"), 5);
  EXPECT_EQ(b.store->get_string("name"), "Asha");
  a.store->set_int("sound", 1);  // b's cached pages are stale now: it must read
  testvfs::faults().read_rc = SQLITE_IOERR_READ;
  EXPECT_EQ(b.store->get_int("comp_score"), 5);
  EXPECT_EQ(b.store->get_string("name"), "Asha");
  EXPECT_TRUE(b.store->has_key("name"));
  testvfs::faults().read_rc = 0;
  EXPECT_EQ(b.store->get_int("sound"), 1);
}

// A healthy store that cannot be opened at start-up is read, kept, and used
// again once it can be.
TEST(StoreFullDisk, TroubleAtStartUpNeverSetsTheStoreAside) {
  struct Case {
    const char* what;
    int write_rc, shm_rc;
    bool on_disk;  // opening needs no write, so the file can still be open
  };
  const Case cases[] = {
      {"full disk", SQLITE_FULL, 0, true},
      {"I/O error on the log index", 0, SQLITE_IOERR_SHMMAP, false},
      {"full disk and no log index", SQLITE_FULL, SQLITE_IOERR_SHMSIZE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testvfs::Scope scope;
    TempDir dir;
    open_store(dir.str()).store->set_int("comp_score", 7);
    Reports rep;
    testvfs::faults().write_rc = c.write_rc;
    testvfs::faults().shm_rc = c.shm_rc;
    auto r = open_store(dir.str(), rep.fn());
    EXPECT_EQ(sqlite(r)->on_disk(), c.on_disk);
    EXPECT_EQ(r.store->get_int("comp_score"), 7);
    if (!c.on_disk) {
      ASSERT_EQ(r.messages.size(), 1u);
      EXPECT_TRUE(contains(r.messages[0], "keeps going on memory with the saved data read from it"))
          << r.messages[0];
    }
    r.store->set_int("sound", 1);
    EXPECT_EQ(r.store->get_int("sound"), 1);
    EXPECT_TRUE(set_aside_files(dir).empty());

    testvfs::faults() = testvfs::Faults{};
    r.store->set_int("name_set", 1);
    EXPECT_TRUE(sqlite(r)->on_disk());
    EXPECT_EQ(sqlite(r)->unsaved(), 0u);
    r.store.reset();
    auto again = open_store(dir.str());
    EXPECT_TRUE(again.messages.empty());
    EXPECT_EQ(again.store->get_int("comp_score"), 7);
    EXPECT_EQ(again.store->get_int("sound"), 1);
    EXPECT_TRUE(set_aside_files(dir).empty());
  }
}

// ------------------------------------------- real disks, where we may mount

// A folder mounted for the test, unmounted after it; empty path when this
// machine does not let us mount.
class Mount {
 public:
  Mount(const fs::path& at, const char* type, const char* opts, unsigned long flags, std::string* why) : at_(at) {
    fs::create_directories(at);
    if (::mount(type == nullptr ? at.c_str() : "none", at.c_str(), type, flags, opts) != 0) {
      *why = std::string("cannot mount a test folder here: ") + std::strerror(errno);
      return;
    }
    ok_ = true;
  }
  // Turns an existing bind mount read-only.
  bool make_read_only() {
    return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  ~Mount() {
    if (ok_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }

 private:
  fs::path at_;
  bool ok_ = false;
};

TEST(StoreRealDisk, AFullTmpfsKeepsTheStore) {
  TempDir dir;
  std::string why;
  Mount m(dir / "disk", "tmpfs", "size=512k", 0, &why);
  if (!m.ok()) GTEST_SKIP() << why;
  std::string data = (dir / "disk").string();
  open_store(data).store->set_int("comp_score", 9);
  {
    // Fill every free block.
    std::ofstream fill(dir / "disk/filler", std::ios::binary);
    std::string block(4096, 'f');
    while (fill.write(block.data(), block.size()) && fill.flush()) {
    }
  }
  Reports rep;
  {
    auto r = open_store(data, rep.fn());
    EXPECT_EQ(r.store->get_int("comp_score"), 9) << ::testing::PrintToString(r.messages);
    r.store->set_int("sound", 1);
    EXPECT_EQ(r.store->get_int("sound"), 1);
    EXPECT_TRUE(set_aside_files(fs::path(data)).empty());

    fs::remove(dir / "disk/filler");
    r.store->set_int("rate_us_done", 1);
    EXPECT_EQ(sqlite(r)->unsaved(), 0u) << ::testing::PrintToString(rep.lines);
  }
  auto again = open_store(data);
  EXPECT_TRUE(again.messages.empty());
  EXPECT_EQ(again.store->get_int("comp_score"), 9);
  EXPECT_EQ(again.store->get_int("sound"), 1);
  EXPECT_EQ(again.store->get_int("rate_us_done"), 1);
}

TEST(StoreRealDisk, AStoreInAReadOnlyFolderIsRead) {
  TempDir dir;
  std::string data = (dir / "ro").string();
  {
    auto r = open_store(data);
    r.store->set_int("comp_score", 6);
    r.store->set_string("name", "Mei");
  }
  std::string why;
  Mount m(dir / "ro", nullptr, nullptr, MS_BIND, &why);
  if (!m.ok()) GTEST_SKIP() << why;
  if (!m.make_read_only()) GTEST_SKIP() << "cannot make a test folder read-only: " << std::strerror(errno);

  Reports rep;
  auto r = open_store(data, rep.fn());
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_TRUE(contains(r.messages[0], "with the saved data read from it")) << r.messages[0];
  EXPECT_EQ(r.store->get_int("comp_score"), 6);
  EXPECT_EQ(r.store->get_string("name"), "Mei");
  r.store->set_int("comp_score", 7);
  EXPECT_EQ(r.store->get_int("comp_score"), 7);
  EXPECT_EQ(rep.lines, std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(dir / "ro/game.db"));
}

}  // namespace
