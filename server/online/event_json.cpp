/*
 * Adds the fields of one rules event to an object the caller has already begun, after whatever it
 * holds, since an ordered object keeps insertion order.
 */
#include "online/event_json.h"

#include "rules/event_names.h"

namespace ludo_server::online {

const char* event_type(rules::EventKind k) { return rules::event_name(k); }

void add_event_fields(nlohmann::ordered_json& out, const rules::Event& e) {
  using K = rules::EventKind;
  out["seat"] = e.seat;
  switch (e.kind) {
    case K::Rolled: out["value"] = e.value; break;
    case K::Moved:
      out["piece"] = e.piece;
      out["from"] = e.from;
      out["to"] = e.to;
      break;
    case K::Captured: {
      auto v = nlohmann::ordered_json::array();
      for (int i = 0; i < e.victim_count; ++i) {
        const rules::Victim& x = e.victims[static_cast<size_t>(i)];
        v.push_back({{"seat", x.seat}, {"piece", x.piece}, {"from", x.from}});
      }
      out["victims"] = std::move(v);
      break;
    }
    case K::PieceHome: out["piece"] = e.piece; break;
    // The rules carry the finishing place in the same `value` that holds the die of a roll.
    case K::SeatFinished: out["place"] = e.value; break;
    case K::ExtraRoll: {
      static const char* why[] = {"six", "capture", "finish"};
      // The value picks the reason: 1 gives "capture".
      out["why"] = why[e.value % 3];
      break;
    }
    // Other kinds are written with their seat alone.
    default: break;
  }
}

}  // namespace ludo_server::online
