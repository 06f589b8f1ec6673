#include "platform/desktop_device.h"

#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <random>

#include "store/atomic_file.h"
#include "store/durable_rename.h"
#include "store/file_read.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#ifndef LUDO_VERSION_CODE
#define LUDO_VERSION_CODE 1
#endif

namespace eng {

namespace {
std::string make_id() {
  std::random_device rd;
  std::mt19937_64 g((static_cast<uint64_t>(rd()) << 32) ^ rd());
  const char* hex = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) s += hex[g() & 15];
  return s;
}

// 32 hexadecimal digits. Upper case is taken too, and kept as written: the
// web service knows a player by the exact text it was sent, so an id that
// went out in upper case must go on going out that way.
bool valid(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The first line, without the CR of a Windows line ending; what follows it
// was never part of the id.
std::string first_line(const std::string& text) {
  std::string s = text.substr(0, text.find('\n'));
  while (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

std::string timestamp() {
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &lt);
  return buf;
}

// A name beside `path` that nothing uses yet.
std::string aside_name(const std::string& path) {
  const std::string base = path + ".unreadable-" + timestamp();
  std::string name = base;
  struct stat st{};
  for (int n = 2; ::lstat(name.c_str(), &st) == 0; ++n) name = base + "-" + std::to_string(n);
  return name;
}

// Far above the 33 bytes of an id and its line end; anything longer is not one.
constexpr size_t kMaxIdFile = 1024;

}  // namespace

DesktopDevice::DesktopDevice(std::string data_dir) {
  while (data_dir.size() > 1 && data_dir.back() == '/') data_dir.pop_back();
  dir_ = data_dir;
  if (data_dir.empty()) {
    id_ = make_id();
    return;
  }
  const std::string path = data_dir + "/device_id";
  std::string text, why;
  const FileRead got = read_regular_file(path, kMaxIdFile, &text, &why);
  if (got == FileRead::ok) {
    std::string s = first_line(text);
    if (valid(s)) {
      id_ = std::move(s);
      return;
    }
    why = "it does not hold 32 hexadecimal digits";
  }
  id_ = make_id();
  if (got != FileRead::missing) {
    // The old id may be all that ties the player to their scores on the web
    // service: it is kept, under a new name, never overwritten.
    const std::string aside = aside_name(path);
    std::string error;
    if (!rename_durably(path, aside, data_dir, &error)) {
      message_ = "the device identifier in " + path + " cannot be read (" + why + ") nor moved aside (" + error +
                 "); it is left as it is and a new identifier is used for this run only";
      return;
    }
    message_ = "the device identifier in " + path + " cannot be read (" + why + "); it was moved to " + aside +
               " and a new identifier was made" + (error.empty() ? "" : " (" + error + ")");
  }
  std::string error;
  if (!replace_file(path, (id_ + "\n").data(), id_.size() + 1, &error)) {
    message_ += (message_.empty() ? "" : "; ") + std::string("cannot keep the device identifier in ") + data_dir +
                " (" + error + "); a new one is used each run";
  }
}

int DesktopDevice::version_code() { return LUDO_VERSION_CODE; }

Device::Reach DesktopDevice::reachability() {
  if (force_offline) return Reach::None;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return Reach::None;
  bool up = false;
  for (ifaddrs* i = list; i && !up; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    int fam = i->ifa_addr->sa_family;
    unsigned f = i->ifa_flags;
    up = (fam == AF_INET || fam == AF_INET6) && (f & IFF_UP) && (f & IFF_RUNNING) && !(f & IFF_LOOPBACK);
  }
  freeifaddrs(list);
  return up ? Reach::Lan : Reach::None;
}

bool DesktopDevice::open_url(const std::string& url) {
  opened_urls.push_back(url);
  return url_handler ? url_handler(url) : false;
}

void DesktopDevice::set_clipboard(const std::string& text) {
  clipboard = text;
  if (clipboard_handler) clipboard_handler(text);
}

}  // namespace eng
