// The command line of ludo-server.
#pragma once

#include <string>
#include <vector>

namespace ludo_server {

struct Options {
  std::string bind = "127.0.0.1";
  int port = 8080;
  std::string database = "ludo-server.db";
  std::string config;  // empty: built-in defaults
  std::string web_root;  // empty: no files served
  bool help = false;
};

struct OptionsResult {
  Options options;
  std::string error;  // empty when the command line was valid
};

OptionsResult parse_options(const std::vector<std::string>& args);
std::string usage();

}  // namespace ludo_server
