/*
 * Wraps the inline evaluation kernel in one linkable function.
 */
#include "evaluate.h"

namespace flipstone {

// Recounts square sums and both sides' moves from the board.
double evaluate(const Board& board, int32_t player) { return evaluate_kernel(board.black, board.white, player); }

}  // namespace flipstone
