/*
 * Counts wins in the engine's key-value store and hands the stored total, not an increment, to the
 * web service when its instance exists; without one the local count still stands.
 */
#include "online/score_reports.h"

#include <limits>

#include "online/private_services.h"
#include "engine/engine.h"
#include "shell/game_manager.h"

namespace online {

int add_win(eng::KeyValueStore& st, const std::string& key) {
  const int now = st.get_int(key);
  const int total = now < std::numeric_limits<int>::max() ? now + 1 : now;
  st.set_int(key, total);
  return total;
}

void report_computer_win(eng::Engine& e) {
  if (Private_services* ps = Private_services::instance.get()) ps->update_comp(e.store().get_int("comp_score"));
}

void report_local_finish(eng::Engine& e, const std::string& first) {
  eng::KeyValueStore& st = e.store();
  // The stored name wins over the in-memory one; when both are empty nothing is counted.
  std::string me = st.get_string("name");
  if (me.empty()) me = Game_Manager::my_name;
  if (me.empty() || first != me) return;
  const int total = add_win(st, "multi_score");
  if (Private_services* ps = Private_services::instance.get()) ps->update_mul(total);
}

}  // namespace online
