/*
 * Turns the command-line arguments into Options, or into an error text at the first argument it
 * cannot accept, and supplies the help text.
 */
#include "options.h"

#include <charconv>
#include <set>

namespace ludo_server {

std::string usage() {
  return "usage: ludo-server [--bind ADDR] [--port N] [--database FILE|postgresql://...] [--config FILE]\n"
         "                   [--web-root DIR]\n"
         "  --bind ADDR      address to listen on (default 127.0.0.1)\n"
         "  --port N         port, 0 picks a free one (default 8080)\n"
         "  --database DB    SQLite file (default ludo-server.db) or a postgresql:// URL\n"
         "  --config FILE    configuration file (endpoint paths, ad switches, versions)\n"
         "  --web-root DIR   also serve the files of DIR (the browser build's page) on GET\n"
         "  --help           this text\n"
         "       ludo-server admin ...   the operator's commands (ludo-server admin --help)\n"
         "The first line printed is \"listening on http://ADDR:PORT\".\n";
}

// On an error the options read so far stay in the result, so callers must look at error first.
OptionsResult parse_options(const std::vector<std::string>& args) {
  OptionsResult r;
  Options& o = r.options;
  std::set<std::string> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A flag given twice contradicts itself: which one was meant?
    if (a.rfind("--", 0) == 0 && !seen.insert(a).second) {
      r.error = a + " given twice";
      return r;
    }
    // Parsing goes on after the help flag, so a bad argument later on is still reported.
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    // The flags that take plain text share one path through target; it stays null for --port,
    // whose value needs parsing.
    std::string* target = a == "--bind" ? &o.bind : a == "--database" ? &o.database : a == "--config" ? &o.config
                          : a == "--web-root" ? &o.web_root : nullptr;
    if (!target && a != "--port") {
      r.error = "unknown argument " + a;
      return r;
    }
    // An empty value counts as missing.
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      r.error = a + " needs a value";
      return r;
    }
    const std::string& v = args[++i];
    if (target) {
      *target = v;
      continue;
    }
    int port = -1;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
    // from_chars stops at the first character that does not fit, so \"80x\" parses as 80 and is
    // refused only by the end check. It accepts a minus sign, hence the lower bound.
    if (ec != std::errc() || end != v.data() + v.size() || port < 0 || port > 65535) {
      r.error = "--port must be a number from 0 to 65535";
      return r;
    }
    o.port = port;
  }
  return r;
}

}  // namespace ludo_server
