/*
 * Adds up each seat's changes as doubles and rounds once at the end, with every pair judged on the
 * ratings from before the match.
 */
#include "online/elo.h"

#include <cmath>

namespace ludo_server::online {

std::vector<int> elo_after(const std::vector<int>& ratings) {
  const size_t n = ratings.size();
  std::vector<int> out(ratings);
  if (n < 2) return out;
  std::vector<double> delta(n, 0.0);
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = a + 1; b < n; ++b) {
      // Two seats at 1200 each expect 0.5, so the first gains 16.
      const double expected = 1.0 / (1.0 + std::pow(10.0, (ratings[b] - ratings[a]) / 400.0));
      const double d = kEloK * (1.0 - expected) / static_cast<double>(n - 1);
      delta[a] += d;
      delta[b] -= d;
    }
  }
  for (size_t i = 0; i < n; ++i) out[i] = ratings[i] + static_cast<int>(std::lround(delta[i]));
  return out;
}

}  // namespace ludo_server::online
