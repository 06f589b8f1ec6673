/*
 * Keeps one process-wide board, created on the first call.
 */
#include "online/online_board.h"

namespace online {

OnlineBoard& online_board() {
  static OnlineBoard b;
  return b;
}

}  // namespace online
