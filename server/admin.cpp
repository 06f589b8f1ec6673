/*
 * Runs one operator command against the players in a storage backend and reports the outcome as an
 * exit code. The arguments are first sorted into options and plain words, then the words are
 * matched to a command, and its own values are checked. The database is opened only after all of
 * that passes, so a bad command line ends with 2 before any storage call. Results go to `out` and
 * complaints to `err`.
 */
#include "admin.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <ostream>

#include "protocol.h"
#include "storage.h"

namespace ludo_server {

namespace {

// Accepts a whole decimal number within lo..hi. from_chars takes no leading space or plus sign,
// and the end check refuses trailing text, so "12x" and "" both fail. On failure `out` keeps its
// old value.
bool read_count(const std::string& v, int64_t lo, int64_t hi, int64_t& out) {
  int64_t x = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (ec != std::errc() || end != v.data() + v.size() || x < lo || x > hi) return false;
  out = x;
  return true;
}

// Names and ids are the players' own text: tabs and line ends would break
// the columns, so they are shown escaped.
std::string cell(const std::string& s) {
  // The backslash is escaped too, so a typed backslash followed by "t" prints differently from a
  // real tab.
  std::string out;
  for (char c : s) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

}  // namespace

std::string admin_usage() {
  return "usage: ludo-server admin [--database FILE|postgresql://...] COMMAND\n"
         "  list [--page N] [--per-page N]   players in id order (default page 1, 50 a page)\n"
         "  rename UNIQUE NAME                give a player a new name\n"
         "  reset UNIQUE computer|multi|both  set a player's score back to 0\n"
         "  remove UNIQUE                     remove a player (its device may register afresh)\n";
}

int run_admin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string database = "ludo-server.db";
  std::vector<std::string> words;
  int64_t page = 1, per_page = 50;
  bool database_seen = false, page_seen = false, per_page_seen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out << admin_usage();
      return 0;
    }
    if (a == "--database" || a == "--page" || a == "--per-page") {
      // A reference to the matching flag lets one test catch a repeat of any of the three options.
      bool& seen = a == "--database" ? database_seen : a == "--page" ? page_seen : per_page_seen;
      if (seen) {
        err << "ludo-server admin: " << a << " given twice\n" << admin_usage();
        return 2;
      }
      seen = true;
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        err << "ludo-server admin: " << a << " needs a value\n" << admin_usage();
        return 2;
      }
      // Stepping `i` here consumes the value, so the loop does not also take it as a command word.
      const std::string& v = args[++i];
      if (a == "--database") {
        database = v;
      } else if (!read_count(v, 1, a == "--page" ? 1000000000 : 10000, a == "--page" ? page : per_page)) {
        err << "ludo-server admin: " << a << " must be a number from 1 to " << (a == "--page" ? "1000000000" : "10000")
            << "\n";
        return 2;
      }
      continue;
    }
    if (a.rfind("--", 0) == 0) {
      err << "ludo-server admin: unknown argument " << a << "\n" << admin_usage();
      return 2;
    }
    words.push_back(a);
  }
  // The counts include the command itself: "rename UNIQUE NAME" is 3 words.
  struct Shape {
    const char* command;
    size_t words;
  } shapes[] = {{"list", 1}, {"rename", 3}, {"reset", 3}, {"remove", 2}};
  const Shape* shape = nullptr;
  for (const Shape& s : shapes) {
    if (!words.empty() && words[0] == s.command) shape = &s;
  }
  if (!shape || words.size() != shape->words) {
    err << "ludo-server admin: " << (words.empty() ? "no command" : shape ? "wrong arguments for " + words[0] : "unknown command " + words[0])
        << "\n" << admin_usage();
    return 2;
  }
  const std::string& command = words[0];
  // The flags are tested rather than the values, so even "--page 1", equal to the default, is
  // refused with rename.
  if ((page_seen || per_page_seen) && command != "list") {
    err << "ludo-server admin: --page and --per-page go with list only\n";
    return 2;
  }
  // Stays empty for every command but reset, which makes the reset loop further down a no-op for
  // the others.
  std::vector<Board> boards;
  if (command == "reset") {
    const std::string& which = words[2];
    if (which == "computer" || which == "both") boards.push_back(Board::computer);
    if (which == "multi" || which == "both") boards.push_back(Board::multi);
    if (boards.empty()) {
      err << "ludo-server admin: reset takes computer, multi or both, not " << which << "\n";
      return 2;
    }
  }
  if (command == "rename") {
    std::string why = name_problem(words[2]);
    if (!why.empty()) {
      err << "ludo-server admin: the name " << why << "\n";
      return 2;
    }
  }

  try {
    std::unique_ptr<Storage> storage = open_storage(database, 1);
    if (command == "list") {
      int64_t total = storage->player_count();
      // Rounds up: 101 players at 50 a page give (101 + 49) / 50 = 3. An empty database still
      // counts as one page.
      int64_t pages = std::max<int64_t>(1, (total + per_page - 1) / per_page);
      out << "unique\tname\tvscomputer\tvsmulti\ttoken\n";
      for (const PlayerRecord& p : storage->list_players((page - 1) * per_page, per_page))
        out << cell(p.unique) << '\t' << cell(p.name) << '\t' << p.vscomputer << '\t' << p.vsmulti << '\t'
            << (p.has_token ? "yes" : "no") << '\n';
      out << "page " << page << " of " << pages << ", " << total << " players\n";
      return 0;
    }
    // Present for certain: each command other than list was held to at least two words above.
    const std::string& unique = words[1];
    bool found = false;
    if (command == "rename") found = storage->rename_player(unique, words[2]);
    if (command == "remove") found = storage->remove_player(unique);
    for (Board b : boards) found = storage->reset_score(b, unique);
    if (!found) {
      err << "ludo-server admin: no player " << cell(unique) << "\n";
      return 1;
    }
    out << command << ": done\n";
    return 0;
  } catch (const StorageError& e) {
    // Reached by a failed open as well as a failed query.
    err << "ludo-server admin: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace ludo_server
