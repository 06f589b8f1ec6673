// The settings reader against names that are not a plain settings file,
// and against files written to flood or garble its messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "store/settings.h"

namespace fs = std::filesystem;
using eng::Settings;

namespace {

// The path depends only on the process id, so two of these must not be alive at once in one
// process. Removal deletes the links themselves and not what they point to, so /dev/zero is
// untouched.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("ludo-settings-files-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() { fs::remove_all(path); }
};

TEST(SettingsFile, OnlyARegularFileOfSaneSizeIsRead) {
  Folder dir;
  fs::create_directory(dir.path / "folder");
  // With no writer, a plain blocking open of this pipe for reading would never return.
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  // This source never ends, so a reader that waits for end of file would not finish.
  fs::create_symlink("/dev/zero", dir.path / "zero");
  // The link names itself, so resolving it fails with the system's "too many levels" error.
  fs::create_symlink("loop", dir.path / "loop");
  fs::create_symlink("nowhere", dir.path / "dangling");
  // 70 * 1024 + 3 = 71683 bytes, above the 65536 limit. It is one long comment, so the size alone
  // can cause an error.
  std::ofstream(dir.path / "big.ini") << "# " << std::string(70 * 1024, 'x') << "\n";
  std::ofstream(dir.path / "ok.ini") << "inter_id = house-9\n";

  struct Case {
    const char* name;
    // True whenever the name exists, even as a dangling link; only missing.ini counts as not
    // found.
    bool found;
    std::string error_ends;  // empty: no error
  } cases[] = {
      {"ok.ini", true, ""},
      {"missing.ini", false, ""},
      {"folder", true, ": cannot read the file: it is a folder"},
      {"pipe", true, ": cannot read the file: it is a pipe"},
      {"zero", true, ": cannot read the file: it is a device"},
      {"loop", true, ": cannot read the file: Too many levels of symbolic links"},
      {"dangling", true, ": cannot read the file: it is a link to a file that does not exist"},
      {"big.ini", true, ": cannot read the file: it is larger than 65536 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = (dir.path / c.name).string();
    // A reader that blocks on a pipe would hang here for ever: give it a while.
    auto run = std::async(std::launch::async, [path] {
      Settings s;
      auto r = s.load_file(path);
      return std::make_pair(r, s.inter_id);
    });
    if (run.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "still reading after 5 s";
      // Opening the write end completes a blocked open, and closing it at once gives the reader
      // end of file. Without this the wait below would hang.
      std::ofstream(path) << "";  // lets a blocked reader go
      run.wait();
      continue;
    }
    auto [r, inter_id] = run.get();
    EXPECT_EQ(r.found, c.found);
    if (c.error_ends.empty()) {
      EXPECT_EQ(r.errors, std::vector<std::string>{});
    } else {
      // Comparing whole vectors demands exactly one error, with the path in front and no line
      // number.
      EXPECT_EQ(r.errors, std::vector<std::string>{path + c.error_ends});
    }
    EXPECT_EQ(inter_id, std::string(c.name) == "ok.ini" ? "house-9" : Settings().inter_id);
  }
}

TEST(SettingsFile, MessagesAreFewOneLineAndPrintable) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "colour" + std::to_string(i) + " = red\n";
  Settings s;
  auto r = s.load_text(text);
  // Ten messages plus one summary line: 30 bad lines - 10 shown = the 20 named in the summary.
  ASSERT_EQ(r.errors.size(), 11u);
  EXPECT_EQ(r.errors.back(), "settings.ini: 20 more problems not shown");
  EXPECT_NE(r.errors[0].find("(known keys: ads_settings_url, "), std::string::npos) << r.errors[0];
  // The key list is given only with the first unknown key; later ones refer back to it.
  EXPECT_EQ(r.errors[1], "settings.ini:2: unknown key 'colour1' (known keys are listed above)");

  struct Case {
    std::string line;
    // The start of the one expected message, or empty when the line must be accepted. Control
    // bytes appear as visible text, so byte 0x1b becomes the four characters \x1b, and the 5000
    // nines are cut to 60 plus "...".
    std::string error;
  } cases[] = {
      {"\x1b[2Jbanner = x", "settings.ini:1: unknown key '\\x1b[2Jbanner' (known keys: "},
      {"register_url = http://h/\x01x", "settings.ini:1: 'register_url' must be an http:// or https:// address, "
                                        "not 'http://h/\\x01x'"},
      {"register_url = http://h/a b", "settings.ini:1: 'register_url' must be an http:// or https:// address"},
      {"offline = " + std::string(5000, '9'), "settings.ini:1: 'offline' must be 0 or 1, not '" +
                                                  std::string(60, '9') + "...'"},
      {"inter_id = a\rb\x7f", ""},  // not a link: any text but the end of line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Settings t;
    auto e = t.load_text(c.line + "\n");
    if (c.error.empty()) {
      EXPECT_EQ(e.errors, std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].rfind(c.error, 0), 0u) << e.errors[0];
    // The cast matters where char is signed: bytes from 0x80 up would be negative and wrongly
    // count as below 0x20.
    for (char ch : e.errors[0]) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f);
  }
}

}  // namespace
