/*
 * Appends the whole reply to one string: key text is literal, names are escaped by the JSON
 * library, and ranks and scores are written as quoted decimals. Each thread keeps its own rendered
 * top rows and compares them by value on every call, so no lock is needed and nobody has to
 * announce a change.
 */
#include "leaderboard_json.h"

#include <vector>

#include <nlohmann/json.hpp>

namespace ludo_server {

namespace {

// A JSON string exactly as the protocol writes it (non-ASCII as \u escapes).
void put_string(std::string& out, const std::string& s) { out += nlohmann::json(s).dump(-1, ' ', true); }

void put_row(std::string& out, const std::string& name, const int64_t* rank, int64_t score, const char* score_key) {
  out += "{\"name\":";
  put_string(out, name);
  // The top tables pass no rank, and the field is then left out rather than written as null.
  if (rank) {
    out += ",\"rank\":\"";
    out += std::to_string(*rank);
    out += '"';
  }
  out += ",\"";
  out += score_key;
  out += "\":\"";
  out += std::to_string(score);
  out += "\"}";
}

std::string render_top(const std::vector<Entry>& top, const char* score_key) {
  std::string out = "[";
  for (size_t i = 0; i < top.size(); ++i) {
    if (i) out += ',';
    put_row(out, top[i].name, nullptr, top[i].score, score_key);
  }
  return out + "]";
}

bool same(const std::vector<Entry>& a, const std::vector<Entry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only the fields that render_top() writes are compared; scores go first because they are
    // cheaper than names.
    if (a[i].score != b[i].score || a[i].name != b[i].name) return false;
  }
  return true;
}

// The last top rows a thread wrote, per table.
struct Written {
  std::vector<Entry> top;
  std::string json;
};

const std::string& top_json(int board, const std::vector<Entry>& top, const char* score_key) {
  thread_local Written written[2];
  Written& w = written[board];
  // Empty text means this thread has not rendered the table yet: a table without rows is still
  // "[]".
  if (w.json.empty() || !same(w.top, top)) {
    // Rendered before the rows are copied: if a name makes it throw, the old rows and the old text
    // still match.
    w.json = render_top(top, score_key);
    w.top = top;
  }
  return w.json;
}

void put_own(std::string& out, const BoardView& v, const char* score_key) {
  out += '[';
  if (v.own) put_row(out, v.own->name, &v.own->rank, v.own->score, score_key);
  out += ']';
}

}  // namespace

std::string leaderboard_body(const Leaderboard& lb, std::string_view more) {
  std::string out;
  out.reserve(1536);
  out += "{\"status\":1,\"msg\":{\"allvscomputer\":";
  out += top_json(0, lb.computer.top, "vscomputer");
  out += ",\"myrankvscomputer\":";
  put_own(out, lb.computer, "vscomputer");
  out += ",\"allvsmulti\":";
  out += top_json(1, lb.multi.top, "vsmulti");
  out += ",\"myrankvsmulti\":";
  put_own(out, lb.multi, "vsmulti");
  out += more;
  out += "}}";
  return out;
}

}  // namespace ludo_server
