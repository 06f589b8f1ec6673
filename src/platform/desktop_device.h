// The device as the desktop build sees it: the version code of the build, a
// stable identifier made once and kept in the data folder, reachability from
// the system's network interfaces. The window front end fills in the URL
// handler and the clipboard.
#pragma once

#include <functional>
#include <string>

#include "engine/device.h"

namespace eng {

class DesktopDevice : public Device {
 public:
  // `data_dir` empty: the identifier lives for this run only.
  explicit DesktopDevice(std::string data_dir);
  int version_code() override;
  std::string unique_id() override { return id_; }
  // Lan while an interface is up, running, not loopback and has an
  // address; None otherwise, or always when `force_offline`.
  Reach reachability() override;
  bool open_url(const std::string& url) override;
  void set_clipboard(const std::string& text) override;
  std::string data_dir() override { return dir_; }

  bool force_offline = false;
  std::function<bool(const std::string&)> url_handler;
  std::function<void(const std::string&)> clipboard_handler;
  // Set when the stored identifier could not be read or written.
  const std::string& message() const { return message_; }

 private:
  std::string id_;
  std::string message_;
  std::string dir_;
};

}  // namespace eng
