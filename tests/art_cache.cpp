// Drawn pictures kept on disk: read back exactly, keyed by name, size and
// version, and never trusted when the file is damaged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "art/cache.h"

namespace {

namespace fs = std::filesystem;

class ArtCache : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "art_cache_XXXXXX").string();
    // mkdtemp fills in the X's inside t itself, so t is copied to dir_ only after the call.
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Neighbouring bytes differ by 31 modulo 256, and as 31 is odd a value comes back only after 256
  // bytes. Seed 1 gives 1, 32, 63 and so on, so shifted or swapped data does not compare equal by
  // chance.
  static std::vector<uint8_t> pattern(int w, int h, uint8_t seed) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 31 + seed);
    return px;
  }
  // Lets a test leave out the opaque flag while the cache still gets a real place to write it.
  bool load(const art::DiskCache& c, const std::string& key, int w, int h, std::vector<uint8_t>* px,
            bool* opaque = nullptr) {
    bool o = false;
    bool ok = c.load(key, w, h, px, &o);
    if (opaque) *opaque = o;
    return ok;
  }

  std::string dir_;
};

TEST_F(ArtCache, ReadsBackWhatWasStoredUnderItsNameSizeAndVersionOnly) {
  art::DiskCache c(dir_, "v-a");
  const auto px = pattern(7, 5, 1);
  c.store("board_2", 7, 5, px, true);
  c.store("#rounded", 3, 2, pattern(3, 2, 9), false);
  // Waits for the stores above to reach the disk, so that the loads below can find them.
  c.flush();
  std::vector<uint8_t> got(1000, 0xEE);  // a larger buffer is reused as it is
  bool opaque = false;
  ASSERT_TRUE(load(c, "board_2", 7, 5, &got, &opaque));
  EXPECT_TRUE(opaque);
  // The picture takes 7 * 5 * 4 = 140 bytes, and just those are compared. The buffer keeps its
  // 1000 bytes, so callers must go by width and height and not by its size.
  EXPECT_TRUE(std::equal(px.begin(), px.end(), got.begin()));
  EXPECT_EQ(got.size(), 1000u);
  ASSERT_TRUE(load(c, "#rounded", 3, 2, &got, &opaque));
  EXPECT_FALSE(opaque);

  // 5 by 7 needs the same 140 bytes as 7 by 5, so a check of the byte count alone would accept it.
  EXPECT_FALSE(load(c, "board_2", 5, 7, &got));
  EXPECT_FALSE(load(c, "board_3", 7, 5, &got));
  EXPECT_FALSE(load(art::DiskCache(dir_, "v-b"), "board_2", 7, 5, &got));
  // No version (a build without an identity) means no cache at all.
  art::DiskCache off(dir_, "");
  EXPECT_FALSE(off.enabled());
  EXPECT_FALSE(load(off, "board_2", 7, 5, &got));
  // Nothing half-written is left beside the pictures.
  for (const auto& f : fs::directory_iterator(fs::path(dir_) / "v-a"))
    EXPECT_EQ(f.path().extension(), ".px") << f.path();
}

TEST_F(ArtCache, ADamagedFileIsIgnoredAndReplacedByTheNextStore) {
  const auto px = pattern(16, 9, 3);
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  // Each entry spoils one property of a good file. The fixed offsets follow the file's layout,
  // with the mark in bytes 0 to 7, the width from byte 8 and the flag at 16, so a new layout means
  // new offsets here. The flipped bits always change the byte, whatever it held.
  const Damage damages[] = {
      {"empty", [](std::string& b) { b.clear(); }},
      {"cut short", [](std::string& b) { b.resize(b.size() - 1); }},
      {"cut in the header", [](std::string& b) { b.resize(10); }},
      {"one byte more", [](std::string& b) { b += 'x'; }},
      {"a pixel changed", [](std::string& b) { b[b.size() / 2] ^= 0x40; }},
      {"the checksum changed", [](std::string& b) { b.back() ^= 1; }},
      {"another width", [](std::string& b) { b[8] = 8; }},
      {"not ours", [](std::string& b) { b.replace(0, 8, "PNGPNGPN"); }},
      {"a bad flag", [](std::string& b) { b[16] = 7; }},
  };
  // Every round starts from a newly stored good file, so each kind of damage is tested alone.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    art::DiskCache c(dir_, "v1");
    c.store("bg", 16, 9, px, true);
    c.flush();
    const std::string file = c.path("bg", 16, 9);
    std::string bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    d.apply(bytes);
    // The unnamed stream closes at the end of the statement, so the load below sees the whole
    // damaged file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    std::vector<uint8_t> got;
    EXPECT_FALSE(load(c, "bg", 16, 9, &got));
    // The damaged file is still in place here, so this store has to write over it and not skip a
    // name that exists.
    c.store("bg", 16, 9, px, true);
    c.flush();
    ASSERT_TRUE(load(c, "bg", 16, 9, &got));
    EXPECT_TRUE(std::equal(px.begin(), px.end(), got.begin()));
  }
}

TEST_F(ArtCache, ANewVersionClearsTheOldOnesAndAMissingFolderIsMade) {
  {
    // There is no flush here on purpose: leaving the block destroys the cache, and that alone must
    // finish the write. The parent folders do not exist yet either.
    art::DiskCache old(dir_ + "/deep/er", "v-old");
    old.store("logo", 2, 2, pattern(2, 2, 0), false);
  }  // the writer finishes before the cache goes
  EXPECT_TRUE(fs::exists(dir_ + "/deep/er/v-old"));
  art::DiskCache now(dir_ + "/deep/er", "v-new");
  now.store("logo", 2, 2, pattern(2, 2, 0), false);
  now.flush();
  EXPECT_FALSE(fs::exists(dir_ + "/deep/er/v-old"));
  std::vector<uint8_t> got;
  EXPECT_TRUE(load(now, "logo", 2, 2, &got));
  // A store of the wrong size is refused, not written.
  now.store("logo", 3, 3, pattern(2, 2, 0), false);
  now.flush();
  // A 3 by 3 picture needs 36 bytes and was given 16, so there must be nothing to load under that
  // size.
  EXPECT_FALSE(load(now, "logo", 3, 3, &got));
}

TEST_F(ArtCache, TheVersionIsTheProgramsBuildIdentity) {
  const std::string v = art::DiskCache::code_version();
  // An empty version turns the cache off, so the real program needs one that is not empty.
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(v, art::DiskCache::code_version());
  // The version is used as a folder name under the cache's directory, where a slash would split it
  // into two levels.
  EXPECT_EQ(v.find('/'), std::string::npos);
}

}  // namespace
