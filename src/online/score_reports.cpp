#include "online/score_reports.h"

#include "online/private_services.h"
#include "engine/engine.h"
#include "shell/game_manager.h"

namespace online {

void report_computer_win(eng::Engine& e) {
  if (Private_services* ps = Private_services::instance.get()) ps->update_comp(e.store().get_int("comp_score"));
}

void report_local_finish(eng::Engine& e, const std::string& first) {
  eng::KeyValueStore& st = e.store();
  std::string me = st.get_string("name");
  if (me.empty()) me = Game_Manager::my_name;
  if (me.empty() || first != me) return;
  int total = st.get_int("multi_score") + 1;
  st.set_int("multi_score", total);
  if (Private_services* ps = Private_services::instance.get()) ps->update_mul(total);
}

}  // namespace online
