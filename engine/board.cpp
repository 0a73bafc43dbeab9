#include "board.h"

namespace {

// Shift one step in a direction; the mask drops discs that would wrap to the
// far edge. Directions are listed as (shift, mask) with a positive shift
// meaning towards higher cell indexes.
constexpr Bitboard NOT_COL_0 = 0xfefefefefefefefeULL;  // no disc in column 0
constexpr Bitboard NOT_COL_7 = 0x7f7f7f7f7f7f7f7fULL;  // no disc in column 7
constexpr Bitboard INNER_COLS = NOT_COL_0 & NOT_COL_7;

template <int S>
constexpr Bitboard shift(Bitboard b) {
  if constexpr (S > 0) return b << S;
  else return b >> -S;
}

// Opponent discs a run may pass in direction S: a horizontal or diagonal run
// never passes column 0 or 7, so a shifted run can never wrap a row.
template <int S>
constexpr Bitboard run_mask() {
  return (S == 8 || S == -8) ? ~Bitboard{0} : INNER_COLS;
}

// A run of opponent discs is grown one step from our discs, then two steps at
// a time through pairs of adjacent opponent discs: 4 steps cover the 6 cells
// a run can span.
template <int S>
inline Bitboard moves_dir(Bitboard own, Bitboard opp) {
  const Bitboard o = opp & run_mask<S>();
  const Bitboard pairs = o & shift<S>(o);
  Bitboard t = o & shift<S>(own);
  t |= o & shift<S>(t);
  t |= pairs & shift<2 * S>(t);
  t |= pairs & shift<2 * S>(t);
  return shift<S>(t);
}

template <int S>
inline Bitboard flips_dir(Bitboard own, Bitboard opp, Bitboard from) {
  const Bitboard o = opp & run_mask<S>();
  const Bitboard pairs = o & shift<S>(o);
  Bitboard run = o & shift<S>(from);
  run |= o & shift<S>(run);
  run |= pairs & shift<2 * S>(run);
  run |= pairs & shift<2 * S>(run);
  // The run counts only when the next cell past it holds one of our discs.
  return (shift<S>(run) & own) ? run : 0;
}

}  // namespace

Bitboard legal_moves(Bitboard own, Bitboard opp) {
  Bitboard m = moves_dir<1>(own, opp) | moves_dir<-1>(own, opp) | moves_dir<8>(own, opp) |
               moves_dir<-8>(own, opp) | moves_dir<9>(own, opp) | moves_dir<-9>(own, opp) |
               moves_dir<7>(own, opp) | moves_dir<-7>(own, opp);
  return m & ~(own | opp);
}

Bitboard flips_mask(Bitboard own, Bitboard opp, int cell) {
  const Bitboard from = cell_bit(cell);
  return flips_dir<1>(own, opp, from) | flips_dir<-1>(own, opp, from) | flips_dir<8>(own, opp, from) |
         flips_dir<-8>(own, opp, from) | flips_dir<9>(own, opp, from) | flips_dir<-9>(own, opp, from) |
         flips_dir<7>(own, opp, from) | flips_dir<-7>(own, opp, from);
}

Board board_from_grid(const Grid& grid) {
  Board b;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      if (grid[y][x] == BLACK) b.black |= cell_bit(cell_index(x, y));
      else if (grid[y][x] == WHITE) b.white |= cell_bit(cell_index(x, y));
    }
  return b;
}

Grid grid_from_board(const Board& board) {
  Grid g{};
  for (int cell = 0; cell < 64; ++cell) {
    const Move m = cell_move(cell);
    if (board.black & cell_bit(cell)) g[m.y][m.x] = BLACK;
    else if (board.white & cell_bit(cell)) g[m.y][m.x] = WHITE;
  }
  return g;
}

Bitboard find_flips(const Board& board, int32_t x, int32_t y, int32_t mover) {
  return flips_mask(discs_of(board, mover), discs_of(board, opponent_of(mover)), cell_index(x, y));
}

int32_t count_moves(const Board& board, int32_t side) {
  return __builtin_popcountll(legal_moves(discs_of(board, side), discs_of(board, opponent_of(side))));
}

void apply_move(Board& board, Move move, Bitboard flips, int32_t mover) {
  discs_of(board, mover) |= cell_bit(cell_index(move.x, move.y)) | flips;
  discs_of(board, opponent_of(mover)) &= ~flips;
}

void undo_move(Board& board, Move move, Bitboard flips, int32_t mover) {
  discs_of(board, mover) &= ~(cell_bit(cell_index(move.x, move.y)) | flips);
  discs_of(board, opponent_of(mover)) |= flips;
}
