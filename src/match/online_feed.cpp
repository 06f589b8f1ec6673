/*
 * Puts the rules' events into the service's form so that the two can be compared field by field.
 */
#include "match/online_feed.h"

#include "rules/event_names.h"

namespace match {

namespace {
const char* const kWhy[] = {"six", "capture", "finish"};
}

const char* feed_type(rules::EventKind k) { return rules::event_name(k); }

FeedEvent to_feed(const rules::Event& e) {
  using K = rules::EventKind;
  FeedEvent f;
  f.type = feed_type(e.kind);
  // The end belongs to no seat, so it carries -1.
  f.seat = e.kind == K::MatchOver ? -1 : e.seat;
  switch (e.kind) {
    case K::Rolled: f.value = e.value; break;
    case K::Moved:
      f.piece = e.piece;
      f.from = e.from;
      f.to = e.to;
      break;
    case K::Captured: f.victims.assign(e.victims.begin(), e.victims.begin() + e.victim_count); break;
    case K::PieceHome: f.piece = e.piece; break;
    case K::SeatFinished: f.value = e.value; break;
    // 0 is six, 1 capture, 2 finish; the modulo keeps larger values inside the table.
    case K::ExtraRoll: f.why = kWhy[e.value % 3]; break;
    default: break;
  }
  return f;
}

// Fields a type does not use keep their defaults in want, so the service's event must have them at
// default too. seq, at, chosen and by are not compared.
bool same_event(const rules::Event& r, const FeedEvent& f) {
  const FeedEvent want = to_feed(r);
  if (want.type != f.type) return false;
  if (r.kind == rules::EventKind::MatchOver) return true;  // the service adds its own fields
  return want.seat == f.seat && want.value == f.value && want.piece == f.piece && want.from == f.from &&
         want.to == f.to && want.victims == f.victims && want.why == f.why;
}

bool between_actions(const FeedEvent& f) { return f.type == "away" || f.type == "back" || f.type == "left"; }

}  // namespace match
