// The online rating: Elo over every pair of seats by finishing order. Each
// pair is one game the higher place won; a seat's change is the sum over its
// pairs, scaled by 1 / (n - 1) so a four-seat match moves a rating as much as
// a two-seat one.
#pragma once

#include <vector>

namespace ludo_server::online {

inline constexpr int kStartRating = 1200;
inline constexpr double kEloK = 32;

// `ratings` in finishing order (first first); the new ratings, same order.
std::vector<int> elo_after(const std::vector<int>& ratings);

}  // namespace ludo_server::online
