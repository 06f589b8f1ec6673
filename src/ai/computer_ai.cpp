#include "ai/computer_ai.h"

#include "match/board_controller.h"
#include "rules/computer.h"

eng::Ref<computer_ai> computer_ai::Instance;

void computer_ai::awake() { eng::register_instance(Instance, this); }

bool computer_ai::do_ai() {
  BoardController* bc = BoardController::instance.get();
  if (!bc) return false;
  const rules::MatchState& s = bc->state();
  // Only Easy reads a random value: the other levels draw nothing, so their
  // dice stay the ones the stream gives without a computer.
  const rules::Level level = bc->level();
  const uint64_t r = level == rules::Level::Easy ? static_cast<uint64_t>(engine().random().range(0, 0x7fffffff)) : 0;
  const int piece = rules::choose(s, s.die, level, r);
  if (piece < 0 || static_cast<size_t>(s.turn) >= bc->token_Master_List.size()) return false;
  const auto& pieces = bc->token_Master_List[s.turn];
  if (static_cast<size_t>(piece) >= pieces.size()) return false;
  bc->move_token(pieces[static_cast<size_t>(piece)]);
  return true;
}
