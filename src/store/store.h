// The key-value store's interface, and a store kept in memory. The game sees
// only these; the SQLite implementation lives in store/sqlite/.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace eng {

// Persistent key-value store. A missing integer reads 0, a missing string
// reads empty. Every write is durable when the call returns.
class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual int get_int(const std::string& key) = 0;
  virtual std::string get_string(const std::string& key) = 0;
  virtual void set_int(const std::string& key, int value) = 0;
  virtual void set_string(const std::string& key, const std::string& value) = 0;
  virtual bool has_key(const std::string& key) = 0;
  // False for a store that ends with the process: what only matters after a
  // restart (a match to continue) is not written to it.
  virtual bool outlives_process() const { return true; }
};

// A store kept in memory only, for tests and as the fallback when the data
// folder cannot be written.
class MemoryStore : public KeyValueStore {
 public:
  int get_int(const std::string& key) override;
  std::string get_string(const std::string& key) override;
  void set_int(const std::string& key, int value) override;
  void set_string(const std::string& key, const std::string& value) override;
  bool has_key(const std::string& key) override;
  bool outlives_process() const override { return false; }

 private:
  struct Entry {
    bool is_int = false;
    int i = 0;
    std::string s;
  };
  std::vector<std::pair<std::string, Entry>> entries_;
  Entry* find(const std::string& key);
};

}  // namespace eng
