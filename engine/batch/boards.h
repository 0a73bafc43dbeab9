#pragma once
// Many positions at once, as three parallel arrays: black's and white's disc
// masks and the side to move (1 or 2). Each function walks every row; none
// keeps state, allocates per row, or reads past `count`. Rows are taken as
// checked (check_boards): a bad row gives nonsense, never a fault.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board.h"
#include "game/game_search.h"

namespace flipstone {

struct BoardRows {
  const Bitboard* black;
  const Bitboard* white;
  const uint8_t* turn;
  size_t count;
};

struct BoardsOut {
  Bitboard* black;
  Bitboard* white;
  uint8_t* turn;
};

enum class BoardFault : uint8_t { none, overlap, turn };

// The first row whose discs overlap or whose side to move is not 1 or 2
// (count when there is none), and what is wrong with it.
size_t check_boards(const BoardRows& rows, BoardFault& fault);

// Legal moves of the side to move.
void legal_masks(const BoardRows& rows, Bitboard* out);

constexpr uint8_t STATE_MOVES = 0;      // the side to move has a legal move
constexpr uint8_t STATE_MUST_PASS = 1;  // it has none, the other side has one
constexpr uint8_t STATE_OVER = 2;       // neither side has one
void board_states(const BoardRows& rows, uint8_t* out);

enum class MoveFault : uint8_t { none, range, taken, no_flip, pass_not_forced, must_pass, game_over };

// Plays moves[i] (a cell 0 to 63, or PASS_CELL where the pass is forced) on
// row i. Stops at the first row whose move cannot be played and returns it,
// with why; count when every move was played.
size_t play_moves(const BoardRows& rows, const int64_t* moves, const BoardsOut& out, MoveFault& fault);

// One uniformly drawn legal move a row: a cell, PASS_CELL or NO_CELL.
void random_moves(const BoardRows& rows, uint64_t seed, uint8_t* out);

// Every row played to the end of its game by random moves (playout.h). With
// `plies`, MAX_PLIES move codes a row.
void random_playouts(const BoardRows& rows, uint64_t seed, int threads, const BoardsOut& out, uint8_t* plies);

// 64 cells a row, row-major, 1 where the mask has the cell.
void mask_cells(const Bitboard* masks, size_t count, uint8_t* out);

// Four 8x8 planes a row: the side to move's discs, the other side's discs,
// the legal moves, and all 1 when black is to move (all 0 for white).
constexpr int PLANES = 4;
void board_planes(const BoardRows& rows, float* out);
void board_planes(const BoardRows& rows, uint8_t* out);

// Symmetry syms[i * sym_step] (symmetry.h) of row i; sym_step 0 applies one to all.
void transform_boards(const BoardRows& rows, const uint8_t* syms, size_t sym_step, const BoardsOut& out);
void transform_masks(const Bitboard* masks, size_t count, const uint8_t* syms, size_t sym_step, Bitboard* out);
// Cells 0 to 63 move with the board; every other code stays as it is.
void transform_cells(const int64_t* cells, size_t count, const uint8_t* syms, size_t sym_step, int64_t* out);

struct SearchRowsOut {
  double* value;
  uint8_t* best;  // the first best move, PASS_CELL or NO_CELL
  Bitboard* moves;
  int32_t* depth;
  uint64_t* nodes;
  uint8_t* exact;
};

// game_search on every row with the same limits and hook. Stops handing out
// rows once `cancel` is set; the rows not searched are left as they were.
void search_rows(const BoardRows& rows, const GameLimits& limits, const SearchHook& hook, int threads,
                 const std::atomic<bool>* cancel, const SearchRowsOut& out);

}  // namespace flipstone
