// The disk cache's other reads: pictures read straight into a texture's
// rows, and whole files (blobs); both never trusted when damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "art/cache.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own, so pictures and blobs from one test are never
// found by another.
class CacheReads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "cache_reads_XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in t itself, so dir_ can be set only afterwards.
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Rewrites a cached file with its bytes passed through how. The inner block closes the reader
  // before the file is truncated, and the temporary writer closes at the end of its statement, so
  // the next read sees the damage.
  static void damage(const fs::path& file, const std::function<void(std::string&)>& how) {
    std::string b;
    {
      std::ifstream in(file, std::ios::binary);
      b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    how(b);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << b;
  }
  std::string dir_;
};

// Each entry expects a file that is not empty. XOR with a nonzero value guarantees that the byte
// really differs.
const std::function<void(std::string&)> kDamages[] = {
    [](std::string& b) { b.resize(b.size() - 1); },      // cut short
    [](std::string& b) { b[b.size() / 2] ^= 0x40; },    // a byte changed
    [](std::string& b) { b.back() ^= 1; },               // the checksum changed
    [](std::string& b) { b.replace(0, 8, "PNGPNGPN"); }  // not ours
};

TEST_F(CacheReads, PixelsReadIntoRowsApartComeBackExactlyAndDamageIsRefused) {
  // A row holds 20 bytes of pixels, so this pitch of 32 leaves a gap of 12 bytes after each one.
  const int w = 5, h = 3, pitch = w * 4 + 12;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  // 37 is odd, so the 60 values all differ modulo 256 and a shifted or swapped row cannot pass.
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37 + 1);
  art::DiskCache c(dir_, "v1");
  c.store("bg", w, h, px, true);
  c.flush();
  for (int p : {w * 4, pitch}) {
    // The 0xee filling shows whether a read writes into the gap between rows.
    std::vector<uint8_t> dst(size_t(p) * h, 0xee);
    bool opaque = false;
    ASSERT_TRUE(c.read_into("bg", w, h, dst.data(), p, &opaque));
    EXPECT_TRUE(opaque);
    for (int y = 0; y < h; ++y) {
      EXPECT_TRUE(std::equal(px.begin() + y * w * 4, px.begin() + (y + 1) * w * 4, dst.begin() + y * p));
      EXPECT_TRUE(std::all_of(dst.begin() + y * p + w * 4, dst.begin() + (y + 1) * p, [](uint8_t v) { return v == 0xee; }));
    }
  }
  std::vector<uint8_t> dst(size_t(w) * h * 4);
  bool opaque = false;
  EXPECT_FALSE(c.read_into("bg", w + 1, h, dst.data(), (w + 1) * 4, &opaque));  // another size
  for (const auto& d : kDamages) {
    // Stored anew each round, so every damage is done to an intact file and not on top of the last
    // one.
    c.store("bg", w, h, px, true);
    c.flush();
    damage(c.path("bg", w, h), d);
    EXPECT_FALSE(c.read_into("bg", w, h, dst.data(), w * 4, &opaque));
  }
}

TEST_F(CacheReads, BlobsComeBackUnderTheirNameOnlyAndDamageIsRefused) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 0, 255, 9};
  art::DiskCache c(dir_, "v1");
  c.store_blob("text", bytes);
  c.flush();
  std::vector<uint8_t> got;
  ASSERT_TRUE(c.load_blob("text", &got));
  EXPECT_EQ(got, bytes);
  EXPECT_FALSE(c.load_blob("other", &got));
  EXPECT_FALSE(art::DiskCache(dir_, "v2").load_blob("text", &got));
  std::vector<fs::path> files;
  // The blob's file is found by its extension. Later rounds store the same name and version again
  // and count on it landing in this same file.
  for (const auto& f : fs::recursive_directory_iterator(dir_))
    if (f.path().extension() == ".blob") files.push_back(f.path());
  ASSERT_EQ(files.size(), 1u);
  for (const auto& d : kDamages) {
    art::DiskCache fresh(dir_, "v1");
    fresh.store_blob("text", bytes);
    fresh.flush();
    damage(files[0], d);
    EXPECT_FALSE(fresh.load_blob("text", &got));
  }
}

}  // namespace
