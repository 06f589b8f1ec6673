// The device as the browser build sees it: links open in a new tab, the share
// message goes to the Web Share sheet where the browser has one (else the
// clipboard), reachability is the browser's online flag, and the device
// identifier is made once and kept in the game's store.
#pragma once

#include <string>

#include "engine/device.h"
#include "store/store.h"

namespace web {

class WebDevice : public eng::Device {
 public:
  explicit WebDevice(eng::KeyValueStore& store);
  int version_code() override;
  std::string unique_id() override { return id_; }
  Reach reachability() override;
  bool open_url(const std::string& url) override;
  void set_clipboard(const std::string& text) override;
  std::string data_dir() override { return {}; }

  bool force_offline = false;

 private:
  std::string id_;
};

}  // namespace web
