// What the script reader does with names that are not plain script files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/input_script.h"

namespace fs = std::filesystem;

namespace {

// Makes a folder and removes it when the test leaves, also through a failed ASSERT. The process id
// in the name keeps test processes running side by side apart.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("ludo-script-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() { fs::remove_all(path); }
};

TEST(InputScriptFile, OnlyARegularFileOfSaneSizeIsRead) {
  Folder dir;
  fs::create_directory(dir.path / "folder");
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  // The link names itself, so following it never reaches a file and the system reports too many
  // levels.
  fs::create_symlink("loop", dir.path / "loop");
  fs::create_symlink("nowhere", dir.path / "dangling");
  {
    // The inner block closes the stream, so the data is on file before the reader looks.
    std::ofstream big(dir.path / "big.txt");
    std::string line = "1 back\n";
    // 3 MiB is above the limit of 2097152 bytes, and the lines are valid, so size is the one
    // ground for refusal.
    for (size_t n = 0; n < 3u * 1024 * 1024; n += line.size()) big << line;
  }
  std::ofstream(dir.path / "ok.txt") << "3 back\n";

  struct Case {
    const char* name;
    std::string error_ends;  // empty: read
  } cases[] = {
      {"ok.txt", ""},
      {"missing.txt", ": no such file"},
      {"folder", ": it is a folder"},
      {"pipe", ": it is a pipe"},
      {"loop", ": Too many levels of symbolic links"},
      {"dangling", ": it is a link to a file that does not exist"},
      {"big.txt", ": it is larger than 2097152 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = (dir.path / c.name).string();
    // A reader that blocks on a pipe would hang here for ever: give it a while.
    auto run = std::async(std::launch::async, [path] {
      eng::InputScript s;
      std::string err;
      bool ok = eng::load_input_script(path, &s, &err);
      return std::make_pair(ok ? s.entries.size() : size_t{0}, ok ? std::string() : err);
    });
    if (run.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "still reading after 5 s";
      // Opening the pipe for writing and closing it gives a waiting reader its end of file. This
      // must come before the wait, which would otherwise never return.
      std::ofstream(path) << "";  // lets a blocked reader go
      run.wait();
      continue;
    }
    auto [entries, err] = run.get();
    if (c.error_ends.empty()) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(entries, 1u);
    } else {
      // The whole message is compared, with the path as it was given.
      EXPECT_EQ(err, "cannot read input script " + path + c.error_ends);
    }
  }
}

}  // namespace
