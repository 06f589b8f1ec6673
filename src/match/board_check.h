// The one check of a match's board: the view's piece and square records
// against themselves and against the rules' state. The simulator runs it
// after every event, the monkey after every frame, the tests on set-ups.
#pragma once

#include <string>

class BoardController;

namespace match {

// The first inconsistency, or empty: positions out of range, a piece in two
// lists, a yard spot that disagrees with the pieces on it, a square record
// that disagrees with the piece's path, is_won without the finish, a piece
// eligible out of turn or when finished, and a record, or a finished seat,
// that the rules' state does not have. A piece still moving or walking home
// (BoardController::lagging) is held only to what holds during its walk.
std::string board_fault(const BoardController& bc);
// The part of that check one piece's record answers for on its own (the
// yard spots and the lists are the board's): for the moments when only that
// piece has changed.
std::string piece_fault(const BoardController& bc, int seat, int piece);

}  // namespace match
