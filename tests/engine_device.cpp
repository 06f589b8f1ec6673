// The desktop device: the build's version code and an identifier that stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <vector>
#include <fstream>
#include <unistd.h>

#include "platform/desktop_device.h"

namespace {

namespace fs = std::filesystem;

TEST(DesktopDevice, IdentifierIsMadeOnceAndKept) {
  fs::path dir = fs::temp_directory_path() / ("ludo-device-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string first = eng::DesktopDevice(dir.string()).unique_id();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(eng::DesktopDevice(dir.string()).unique_id(), first);
  EXPECT_GT(eng::DesktopDevice(dir.string()).version_code(), 0);
  // A damaged file is replaced by a fresh identifier.
  std::ofstream(dir / "device_id") << "garbage";
  std::string second = eng::DesktopDevice(dir.string()).unique_id();
  EXPECT_NE(second, "garbage");
  EXPECT_EQ(eng::DesktopDevice(dir.string()).unique_id(), second);
  // A folder that cannot be written still gives an identifier, and says so.
  eng::DesktopDevice nowhere((dir / "device_id" / "sub").string());
  EXPECT_EQ(nowhere.unique_id().size(), 32u);
  EXPECT_FALSE(nowhere.message().empty());
  fs::remove_all(dir);
}

// The id ties the player to their scores on the web service: a file that
// holds one, however it was saved, keeps it; one that does not is kept aside,
// said once, and never overwritten.
TEST(DesktopDevice, AStoredIdentifierIsKeptAsWrittenOrSetAside) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  struct Case {
    const char* what;
    std::string bytes;
    std::string id;  // the id used, or empty for a new one
  } cases[] = {
      {"a line end", id + "\n", id},
      {"no line end", id, id},
      {"a Windows line end", id + "\r\n", id},
      {"upper-case hex, kept as sent before", upper + "\r\n", upper},
      {"a second line after it", id + "\nmore\n", id},
      {"too short", id.substr(1) + "\n", ""},
      {"not hex", "0123456789abcdef0123456789abcdeg\n", ""},
      {"spaces before", " " + id + "\n", ""},
      {"empty", "", ""},
      {"a NUL inside", id.substr(0, 16) + std::string(1, '\0') + id.substr(17) + "\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = fs::temp_directory_path() / ("ludo-device-ids-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "device_id", std::ios::binary) << c.bytes;
    eng::DesktopDevice d(dir.string());
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with("device_id.unreadable-")) aside.push_back(e.path());
    if (!c.id.empty()) {
      EXPECT_EQ(d.unique_id(), c.id);
      EXPECT_EQ(d.message(), "");
      EXPECT_TRUE(aside.empty());
    } else {
      EXPECT_EQ(d.unique_id().size(), 32u);
      ASSERT_EQ(aside.size(), 1u);
      std::ifstream in(aside[0], std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes) << "the old file was changed";
      EXPECT_NE(d.message().find("cannot be read"), std::string::npos) << d.message();
      EXPECT_NE(d.message().find(aside[0].string()), std::string::npos) << d.message();
      EXPECT_EQ(d.message().find('\n'), std::string::npos) << "one line";
    }
    // Whatever was decided holds at the next start.
    eng::DesktopDevice again(dir.string());
    EXPECT_EQ(again.unique_id(), d.unique_id());
    EXPECT_EQ(again.message(), "");
    fs::remove_all(dir);
  }
}

// A huge file is refused by its size, not read whole (a link to /dev/zero
// is refused as a device: harden_data_folder.cpp).
TEST(DesktopDevice, AHugeFileIsNotRead) {
  fs::path dir = fs::temp_directory_path() / ("ludo-device-huge-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "device_id").close();
  fs::resize_file(dir / "device_id", std::uintmax_t{1} << 30);  // sparse: no disk used
  eng::DesktopDevice d(dir.string());
  EXPECT_EQ(d.unique_id().size(), 32u);
  EXPECT_NE(d.message().find("larger than"), std::string::npos) << d.message();
  fs::remove_all(dir);
}

TEST(DesktopDevice, OfflineSwitchAndHandlers) {
  eng::DesktopDevice d("");
  // Whatever this machine's interfaces say, the switch wins.
  d.force_offline = true;
  EXPECT_EQ(d.reachability(), eng::Device::Reach::None);
  // No handler (headless): the link is not taken, the clipboard kept here.
  EXPECT_FALSE(d.open_url("https://x.example/a"));
  std::string seen;
  d.url_handler = [&](const std::string& u) { return seen = u, true; };
  EXPECT_TRUE(d.open_url("https://x.example/b"));
  EXPECT_EQ(seen, "https://x.example/b");
  d.set_clipboard("hello");
  EXPECT_EQ(d.clipboard, "hello");
}

}  // namespace
