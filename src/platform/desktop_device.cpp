#include "platform/desktop_device.h"

#include <cstdio>
#include <fstream>
#include <random>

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

bool valid(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}
}  // namespace

DesktopDevice::DesktopDevice(std::string data_dir) {
  while (data_dir.size() > 1 && data_dir.back() == '/') data_dir.pop_back();
  dir_ = data_dir;
  if (data_dir.empty()) {
    id_ = make_id();
    return;
  }
  std::string path = data_dir + "/device_id";
  {
    std::ifstream in(path);
    std::string s;
    if (in && std::getline(in, s) && valid(s)) {
      id_ = s;
      return;
    }
  }
  id_ = make_id();
  // Written to a temporary name and renamed, so a kill never leaves half an id.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << id_ << "\n";
    out.flush();
    if (!out) {
      message_ = "cannot keep the device identifier in " + data_dir + "; a new one is used each run";
      std::remove(tmp.c_str());
      return;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    message_ = "cannot keep the device identifier in " + data_dir + "; a new one is used each run";
    std::remove(tmp.c_str());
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
