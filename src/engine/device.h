// What the device can tell and do: the interface the game sees, and the
// fake the tests use. The front ends give the real ones.
#pragma once

#include <string>
#include <vector>

namespace eng {

// What the device can tell and do. The base class is the fake the tests
// use: it answers from its fields and records what it was asked to do.
class Device {
 public:
  virtual ~Device() = default;
  virtual int version_code() { return 1; }
  virtual std::string unique_id() { return "test-device"; }
  virtual void keep_screen_on(bool on) { screen_on = on; }

  // How the network is reachable, as the phone's connectivity service says.
  enum class Reach { None, Carrier, Lan, Other };
  virtual Reach reachability() { return reach; }

  // Hands a link to the system's URL handler; false if nothing took it.
  virtual bool open_url(const std::string& url) {
    opened_urls.push_back(url);
    return true;
  }
  virtual void set_clipboard(const std::string& text) { clipboard = text; }
  // The app's persistent data folder, with no trailing slash; empty when
  // there is none.
  virtual std::string data_dir() { return folder; }

  bool screen_on = false;
  Reach reach = Reach::Lan;
  std::vector<std::string> opened_urls;
  std::string clipboard;
  std::string folder;
};

}  // namespace eng
