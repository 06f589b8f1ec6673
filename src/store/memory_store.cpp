/*
 * Keeps typed values in memory, in a list searched from the front. The setters look a key up
 * before adding it, so each key has one entry, and a getter of the other type answers 0 or empty
 * text.
 */
#include "store/store.h"

namespace eng {

MemoryStore::Entry* MemoryStore::find(const std::string& key) {
  for (auto& [k, e] : entries_) {
    if (k == key) return &e;
  }
  return nullptr;
}

int MemoryStore::get_int(const std::string& key) {
  const Entry* e = find(key);
  return e && e->is_int ? e->i : 0;
}

std::string MemoryStore::get_string(const std::string& key) {
  const Entry* e = find(key);
  return e && !e->is_int ? e->s : std::string();
}

// Replaces the whole entry, so a key that held text turns into an integer.
void MemoryStore::set_int(const std::string& key, int value) {
  Entry* e = find(key);
  if (!e) e = &entries_.emplace_back(key, Entry{}).second;
  *e = Entry{true, value, {}};
}

void MemoryStore::set_string(const std::string& key, const std::string& value) {
  Entry* e = find(key);
  if (!e) e = &entries_.emplace_back(key, Entry{}).second;
  *e = Entry{false, 0, value};
}

bool MemoryStore::has_key(const std::string& key) { return find(key) != nullptr; }

}  // namespace eng
