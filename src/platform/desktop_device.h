// The device as the desktop build sees it: the version code of the build and
// a stable identifier made once and kept in the data folder.
#pragma once

#include <string>

#include "platform/services.h"

namespace eng {

class DesktopDevice : public Device {
 public:
  // `data_dir` empty: the identifier lives for this run only.
  explicit DesktopDevice(std::string data_dir);
  int version_code() override;
  std::string unique_id() override { return id_; }
  // Set when the stored identifier could not be read or written.
  const std::string& message() const { return message_; }

 private:
  std::string id_;
  std::string message_;
};

}  // namespace eng
