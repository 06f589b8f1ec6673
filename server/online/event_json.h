// The rules' events as the online protocol writes them.
#pragma once

#include <nlohmann/json.hpp>

#include "rules/events.h"

namespace ludo_server::online {

const char* event_type(rules::EventKind k);
// Adds the fields of `e` (seat, piece, from, to, value, victims) as its kind has them.
void add_event_fields(nlohmann::ordered_json& out, const rules::Event& e);

}  // namespace ludo_server::online
