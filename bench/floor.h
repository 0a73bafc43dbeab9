#pragma once
// The floor under the search's cost per scored move: the kernels that score a
// move and nothing else (flips, the child position, both sides' mobility, the
// carried square difference), run over the very moves a search scored.
#include <cstdint>
#include <vector>

#include "board.h"

namespace flipstone {

// A node that scored its moves, as the search met it.
struct ScoringNode {
  Board board;
  Bitboard moves;   // the side to move's legal moves
  int32_t player;
  int32_t squares;  // square_diff of the board, which the search carries in
};

// Scores every move of every node; the sum of the scores keeps the work from
// being optimised away. One build per instruction set, like the search.
double score_moves_portable(const std::vector<ScoringNode>& nodes);
double score_moves_wide(const std::vector<ScoringNode>& nodes);

}  // namespace flipstone
