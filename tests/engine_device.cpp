// The desktop device: the build's version code and an identifier that stays.
#include <gtest/gtest.h>

#include <filesystem>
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
