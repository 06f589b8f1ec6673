// The events' names as the online service sends them and the game reads
// them: one spelling for both ends.
#pragma once

#include "rules/events.h"

namespace rules {

inline const char* event_name(EventKind k) {
  using K = EventKind;
  switch (k) {
    case K::Rolled: return "rolled";
    case K::Forfeit: return "forfeit";
    case K::NoMove: return "no_move";
    case K::Moved: return "moved";
    case K::Captured: return "captured";
    case K::PieceHome: return "piece_home";
    case K::SeatFinished: return "seat_finished";
    case K::ExtraRoll: return "extra_roll";
    case K::TurnPassed: return "turn";
    case K::MatchOver: return "over";
  }
  return "?";
}

}  // namespace rules
