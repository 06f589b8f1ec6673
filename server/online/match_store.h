// Where online matches are kept: each match's log of inputs, the finished
// matches' summaries and the players' ratings. A batch is one transaction,
// durable when commit() returns: the service puts the inputs of many
// matches into one batch, so the disk's flush rate does not limit it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ludo_server::online {

struct StoredMatch {
  std::string id;
  std::vector<std::string> inputs;  // JSON texts, in order
};

struct Rating {
  std::string player;
  std::string name;  // as in the player's last rated match
  int rating = 0;
  int64_t wins = 0;
  int64_t matches = 0;
};

struct Batch {
  struct Input {
    std::string match;
    int64_t n = 0;  // 1 for a match's first input
    std::string body;
  };
  struct Finished {
    std::string match;
    int64_t at = 0;
    std::string summary;  // JSON: players, order, rolls, the revealed seed
  };
  std::vector<Input> inputs;
  std::vector<Finished> finished;
  std::vector<Rating> ratings;
  bool empty() const { return inputs.empty() && finished.empty() && ratings.empty(); }
  void append(Batch&& b);
};

class MatchStore {
 public:
  virtual ~MatchStore() = default;
  // Throws StorageError when it cannot; then nothing of the batch is kept.
  virtual void commit(const Batch& batch) = 0;
  // The ids of matches that are not finished.
  virtual std::vector<std::string> open_matches() = 0;
  virtual std::optional<StoredMatch> load(const std::string& id) = 0;
  // The stored rating; nullopt for a player with no rated match.
  virtual std::optional<Rating> rating(const std::string& player) = 0;
  // The best `n`, highest rating first (ties: more wins, then fewer matches).
  virtual std::vector<Rating> top_ratings(size_t n) = 0;
  // How many players are rated above `rating`.
  virtual int64_t count_rated_above(int rating) = 0;
};

}  // namespace ludo_server::online
