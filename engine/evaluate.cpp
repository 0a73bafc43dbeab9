#include "evaluate.h"

#include "kernels.h"

double evaluate(const Board& board, int32_t player) { return evaluate_kernel(board.black, board.white, player); }
