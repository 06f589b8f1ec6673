/*
 * Takes a list of level names, plays the matches asked for and turns the win counts into printed
 * lines. parse_args fills an Options, run deals the match numbers out to threads, play carries one
 * match to its first finisher, and report adds the interval from wilson. A match draws its random
 * numbers from the seed and its own number alone, so threads need no shared state to write to. Bad
 * flags and failed matches come back as text, so callers test the result before they use it.
 */
#include "sim/levels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <thread>

#include "rules/moves.h"

namespace sim::levels {

namespace {

uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uniform in [0, n) without the modulo's lean.
int below(uint64_t& x, int n) {
  // The limit is a multiple of n, and draws at or above it are thrown back so that each remainder
  // is equally likely. For n = 6 the top four 64-bit values are redrawn. n must be at least 1.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % static_cast<uint64_t>(n);
  uint64_t r;
  do r = splitmix(x);
  while (r >= limit);
  return static_cast<int>(r % static_cast<uint64_t>(n));
}

// Digits only, so a sign or a space fails. Eighteen digits fit in a long long, so stoll cannot
// overflow and throw. out may be overwritten even when the range test fails.
bool to_int(const std::string& s, long long lo, long long hi, long long& out) {
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  out = std::stoll(s);
  return out >= lo && out <= hi;
}

rules::MatchState fresh(int seats) {
  rules::MatchState s;
  s.mode = rules::Mode::Computer;  // the first seat home wins and ends it
  s.seat_count = static_cast<uint8_t>(seats);
  // Two seats face each other across the board, as in the match against the computer.
  const auto colours = seats == 2 ? rules::computer_match_colours() : rules::local_match_colours(seats);
  for (int i = 0; i < seats; ++i) {
    s.seats[static_cast<size_t>(i)].colour = colours[static_cast<size_t>(i)];
    s.seats[static_cast<size_t>(i)].computer = true;
  }
  return s;
}

struct Outcome {
  int winner = -1;  // the seat
  std::string error;
};

Outcome play(const Options& o, int index, const std::vector<Player>& at) {
  const int n = static_cast<int>(at.size());
  // Dice and choices run on separate streams, so a player that draws more numbers does not shift
  // the later rolls. For seed 1 and match 3 the dice start from 0x100000001B3 + 7.
  uint64_t dice = o.seed * 0x100000001B3ull + static_cast<uint64_t>(index) * 2 + 1;
  uint64_t choices = dice ^ 0xA5A5A5A55A5A5A5Aull;
  splitmix(dice);
  rules::MatchState s = fresh(n);
  rules::Events ev;
  // A roll that leaves nothing to move still uses up one of max_rolls.
  for (int rolls = 0; rolls < o.max_rolls; ++rolls) {
    ev.clear();
    rules::roll(s, 1 + below(dice, 6), ev);
    if (s.phase == rules::Phase::AwaitingMove) {
      const Player& p = at[s.turn];
      const uint8_t legal = rules::legal_moves(s);
      int piece = -1;
      if (p.random) {
        // k counts down at set bits only: with legal = 1010 in binary and k = 1, piece 1 uses up
        // the count and piece 3 is taken. The mask must have a bit set, since below() cannot take
        // 0.
        int k = below(choices, std::popcount(legal));
        for (int i = 0; i < rules::kPieces && piece < 0; ++i)
          if ((legal >> i & 1u) && k-- == 0) piece = i;
      } else {
        piece = rules::choose(s, s.die, p.level, splitmix(choices));
      }
      ev.clear();
      if (rules::move(s, piece, ev) != rules::Result::Ok)
        return {-1, "match " + std::to_string(index) + ": " + player_name(p) + " chose piece " +
                        std::to_string(piece) + ", which may not move"};
    }
    if (s.phase == rules::Phase::Over) return {s.order[0], {}};
  }
  return {-1, "match " + std::to_string(index) + " did not end in " + std::to_string(o.max_rolls) + " rolls"};
}

}  // namespace

bool wanted(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--levels") != args.end();
}

std::optional<Player> parse_player(const std::string& name) {
  // The level is fixed here so that all random players compare equal, which run relies on to tally
  // them together.
  if (name == "random") return Player{true, rules::Level::Normal};
  if (auto l = rules::parse_level(name)) return Player{false, *l};
  return std::nullopt;
}

std::string player_name(const Player& p) { return p.random ? "random" : rules::level_name(p.level); }

std::optional<Options> parse_args(const std::vector<std::string>& args, std::string& err) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) {
      err = a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected argument " + a;
      return std::nullopt;
    }
    const std::string& v = args[++i];
    long long n = 0;
    if (a == "--levels") {
      // A repeated --levels replaces the earlier list instead of adding to it.
      o.seats.clear();
      size_t from = 0;
      while (true) {
        const size_t comma = v.find(',', from);
        const std::string name = v.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        auto p = parse_player(name);
        // The comma operator sets err first and then returns the empty optional; the other
        // one-line errors below do the same.
        if (!p) return err = "--levels: unknown level '" + name + "' (easy, normal, hard or random)", std::nullopt;
        o.seats.push_back(*p);
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      if (o.seats.size() < 2 || o.seats.size() > 4) return err = "--levels needs 2 to 4 levels, one a seat", std::nullopt;
    } else if (a == "--matches") {
      if (!to_int(v, 1, 100000000, n)) return err = "--matches must be a positive number", std::nullopt;
      o.matches = static_cast<int>(n);
    } else if (a == "--seed") {
      if (!to_int(v, 0, 999999999999999999LL, n)) return err = "--seed must be a number", std::nullopt;
      o.seed = static_cast<uint64_t>(n);
    } else if (a == "--threads") {
      if (!to_int(v, 1, 256, n)) return err = "--threads must be 1 to 256", std::nullopt;
      o.threads = static_cast<int>(n);
    } else {
      return err = "unknown flag " + a + " with --levels", std::nullopt;
    }
  }
  if (o.seats.empty()) return err = "--levels is required", std::nullopt;
  return o;
}

Result run(const Options& o) {
  Result r;
  const int n = static_cast<int>(o.seats.size());
  for (const Player& p : o.seats) {
    auto it = std::find_if(r.tallies.begin(), r.tallies.end(), [&](const Tally& t) { return t.player == p; });
    if (it == r.tallies.end()) r.tallies.push_back({p, 1, 0});
    else ++it->seats;
  }
  // Matches k, k + threads, ... on thread k; each match is its own.
  const int threads = std::min(o.threads, o.matches);
  // One row of counts a thread, so no lock is needed; r.tallies is only read while the threads
  // run.
  std::vector<std::vector<int64_t>> wins(static_cast<size_t>(threads), std::vector<int64_t>(r.tallies.size()));
  std::vector<std::pair<int, std::string>> errors(static_cast<size_t>(threads), {-1, {}});
  auto work = [&](int t) {
    std::vector<Player> at(static_cast<size_t>(n));
    for (int k = t; k < o.matches; k += threads) {
      // With three players, match 4 seats players 1, 2, 0 of the list. Any n matches in a row put
      // each list entry once on each seat.
      for (int i = 0; i < n; ++i) at[static_cast<size_t>(i)] = o.seats[static_cast<size_t>((k + i) % n)];
      Outcome out = play(o, k, at);
      if (out.winner < 0) {
        // A thread's match numbers rise, so the first failure it meets is its lowest. That lets
        // the scan after the join find the lowest failure of all.
        errors[static_cast<size_t>(t)] = {k, out.error};
        return;
      }
      const Player& w = at[static_cast<size_t>(out.winner)];
      for (size_t i = 0; i < r.tallies.size(); ++i)
        if (r.tallies[i].player == w) ++wins[static_cast<size_t>(t)][i];
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  // The calling thread plays share 0 itself. The joins must come before wins and errors are read.
  work(0);
  for (auto& th : pool) th.join();
  // The first failed match, whatever thread played it.
  int first = -1;
  for (const auto& e : errors)
    if (e.first >= 0 && (first < 0 || e.first < first)) first = e.first, r.error = e.second;
  if (first >= 0) {
    r.ok = false;
    return r;
  }
  for (const auto& w : wins)
    for (size_t i = 0; i < w.size(); ++i) r.tallies[i].wins += w[i];
  r.matches = o.matches;
  return r;
}

Interval wilson(int64_t wins, int64_t n) {
  // Without matches there is no share to compute, and the interval stays 0 to 0.
  if (n <= 0) return {};
  const double z = 1.959963984540054, p = double(wins) / double(n), nn = double(n);
  // The centre is pulled towards one half, more strongly for small n. No wins in 10 gives centre
  // and half-width of about 0.139 each, so the interval is 0 to about 27.8 %.
  const double centre = (p + z * z / (2 * nn)) / (1 + z * z / nn);
  const double half = z / (1 + z * z / nn) * std::sqrt(p * (1 - p) / nn + z * z / (4 * nn * nn));
  return {100 * std::max(0.0, centre - half), 100 * std::min(1.0, centre + half)};
}

std::string report(const Result& r) {
  std::string out;
  for (const Tally& t : r.tallies) {
    const Interval ci = wilson(t.wins, r.matches);
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s wins %lld of %d (%.1f %%, 95 %% %.1f-%.1f %%)\n", player_name(t.player).c_str(),
                  static_cast<long long>(t.wins), r.matches, r.matches ? 100.0 * double(t.wins) / r.matches : 0.0,
                  ci.low, ci.high);
    out += buf;
  }
  return out;
}

}  // namespace sim::levels
