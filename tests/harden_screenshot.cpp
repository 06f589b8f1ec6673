// A screenshot that cannot be written is a failure of the run, and never
// leaves half a picture behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"

namespace fs = std::filesystem;

namespace {

// Runs the whole app headless for one frame per shot and judges it by its exit code and by what is
// left on disk. Each test gets a fresh folder named after the process id, with the app's data in a
// subfolder so that pictures and leftovers beside it are easy to count. The folder is removed
// afterwards, whether the test passed, failed or was skipped.
class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    dir_ = fs::temp_directory_path() / ("ludo-shot-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
  }
  void TearDown() override {
    // Unmount first: a folder that is still a mount point cannot be removed.
    if (mounted_) ::umount2((dir_ / "disk").c_str(), MNT_DETACH);
    fs::remove_all(dir_);
  }
  int shot(const std::string& file) {
    std::vector<std::string> args{"ludo", "--headless", "--frames", "1", "--seed", "1", "--data-dir",
                                  (dir_ / "data").string(), "--screenshot", file};
    // These pointers lead into the strings of args, so args must stay unchanged until run_app
    // returns.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return run_app(static_cast<int>(args.size()), argv.data());
  }
  fs::path dir_;
  bool mounted_ = false;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(Screenshot, AGoodOneIsWholeAndReplacesTheOld) {
  fs::path file = dir_ / "menu.png";
  std::ofstream(file) << "old";
  EXPECT_EQ(shot(file.string()), 0);
  std::string png = read_file(file);
  // More than the 8-byte PNG signature; this also keeps the substr below in range.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // data/ and the picture
}

TEST_F(Screenshot, OneThatCannotBeWrittenFailsTheRun) {
  std::ofstream(dir_ / "file") << "x";
  // Opening /dev/full succeeds and writing to it fails with "no space", unlike the next two paths,
  // which cannot even be opened.
  EXPECT_EQ(shot("/dev/full"), 1);
  EXPECT_EQ(shot((dir_ / "file/inside.png").string()), 1);
  EXPECT_EQ(shot((dir_ / "no/such/folder/a.png").string()), 1);
  EXPECT_EQ(read_file(dir_ / "file"), "x");
}

TEST_F(Screenshot, AFullDiskKeepsTheOldPictureAndLeavesNoPart) {
  fs::path disk = dir_ / "disk";
  fs::create_directories(disk);
  if (::mount("none", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
  // Set only after the mount succeeds, so a skipped test unmounts nothing.
  mounted_ = true;
  std::ofstream(disk / "board.png") << "old picture";
  EXPECT_EQ(shot((disk / "board.png").string()), 1);
  EXPECT_EQ(read_file(disk / "board.png"), "old picture");
  EXPECT_EQ(shot((disk / "new.png").string()), 1);
  // Listing every name also catches a partial file left under a temporary name.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(disk)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"board.png"});
}

}  // namespace
