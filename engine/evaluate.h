#pragma once
#include "board.h"

// Square weights, [row][column].
constexpr int32_t SCORES[8][8] = {
    {100, -20, 10, 5, 5, 10, -20, 100},
    {-20, -50, -2, -2, -2, -2, -50, -20},
    {10, -2, -1, -1, -1, -1, -2, 10},
    {5, -2, -1, -1, -1, -1, -2, 5},
    {5, -2, -1, -1, -1, -1, -2, 5},
    {10, -2, -1, -1, -1, -1, -2, 10},
    {-20, -50, -2, -2, -2, -2, -50, -20},
    {100, -20, 10, 5, 5, 10, -20, 100},
};

// Static value from black's point of view. `player` names the side whose lack
// of moves makes the position final (0: never final).
double evaluate(const Board& board, int32_t player);
