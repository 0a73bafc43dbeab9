/*
 * Works through arrays of positions row by row: checking them, finding legal moves, playing given
 * or random moves, encoding cells as planes, applying symmetries and running searches. The discs
 * are first sorted into the mover's and the other side's, so the move kernels need not know
 * colours. Results go into arrays the caller owns. Playouts and searches are split over threads by
 * parallel_chunks, while the other batches run on the calling thread. check_boards comes first,
 * since the rest take their rows as valid.
 */
#include "boards.h"

#include <array>
#include <cstring>

#include "builds.h"
#include "moves.h"
#include "parallel.h"
#include "playout.h"
#include "symmetry.h"

namespace flipstone {
namespace {

// Playouts cost a few microseconds a row; searches far more, so one a chunk.
constexpr size_t PLAYOUT_CHUNK = 1024;
constexpr size_t SEARCH_CHUNK = 1;

// Any turn other than BLACK counts as white here, so a bad turn value passes through unnoticed
// unless check_boards has run.
inline Bitboard own_discs(const BoardRows& rows, size_t i) {
  return rows.turn[i] == BLACK ? rows.black[i] : rows.white[i];
}
inline Bitboard other_discs(const BoardRows& rows, size_t i) {
  return rows.turn[i] == BLACK ? rows.white[i] : rows.black[i];
}

// The eight cells of one byte of a mask as eight items, 0 or 1: a row of a
// board is one copy.
template <typename T>
constexpr std::array<std::array<T, 8>, 256> byte_cells() {
  // Bit 0 becomes item 0, in the board's column order: b = 5 gives 1 0 1 0 0 0 0 0.
  std::array<std::array<T, 8>, 256> table{};
  for (int b = 0; b < 256; ++b)
    for (int bit = 0; bit < 8; ++bit) table[b][bit] = static_cast<T>((b >> bit) & 1);
  return table;
}

// One table per item type, computed at compile time, so threads can share it without any set-up.
template <typename T>
constexpr std::array<std::array<T, 8>, 256> BYTE_CELLS = byte_cells<T>();

template <typename T>
inline void write_cells(Bitboard mask, T* out) {
  // Byte r of the mask is row r of the board, so eight copies fill the 64 items at `out`.
  for (int r = 0; r < 8; ++r) std::memcpy(out + 8 * r, BYTE_CELLS<T>[(mask >> (8 * r)) & 0xff].data(), 8 * sizeof(T));
}

// Each row takes PLANES * 64 = 256 items, so the planes start at offsets 0, 64, 128 and 192.
template <typename T>
void planes_of(const BoardRows& rows, T* out) {
  for (size_t i = 0; i < rows.count; ++i, out += PLANES * 64) {
    const Bitboard own = own_discs(rows, i), opp = other_discs(rows, i);
    write_cells(own, out);
    write_cells(opp, out + 64);
    write_cells(legal_mask(own, opp), out + 128);
    // This plane keeps the colour, which the first two lose by being relative to the side to move.
    const T side = static_cast<T>(rows.turn[i] == BLACK ? 1 : 0);
    for (int c = 0; c < 64; ++c) out[192 + c] = side;
  }
}

}  // namespace

// Overlap is tested before the turn, so a row with both faults reports overlap.
size_t check_boards(const BoardRows& rows, BoardFault& fault) {
  for (size_t i = 0; i < rows.count; ++i) {
    if ((rows.black[i] & rows.white[i]) != 0) {
      fault = BoardFault::overlap;
      return i;
    }
    if (rows.turn[i] != BLACK && rows.turn[i] != WHITE) {
      fault = BoardFault::turn;
      return i;
    }
  }
  fault = BoardFault::none;
  return rows.count;
}

void legal_masks(const BoardRows& rows, Bitboard* out) {
  for (size_t i = 0; i < rows.count; ++i) out[i] = legal_mask(own_discs(rows, i), other_discs(rows, i));
}

void board_states(const BoardRows& rows, uint8_t* out) {
  for (size_t i = 0; i < rows.count; ++i) {
    const Bitboard own = own_discs(rows, i), opp = other_discs(rows, i);
    // The other side's moves are worked out only when the side to move has none.
    out[i] = legal_mask(own, opp) != 0 ? STATE_MOVES : legal_mask(opp, own) != 0 ? STATE_MUST_PASS : STATE_OVER;
  }
}

// Rows before a refused move have already been written to `out`; the refused row and those after
// it are not. A row's inputs are all read before its outputs are written.
size_t play_moves(const BoardRows& rows, const int64_t* moves, const BoardsOut& out, MoveFault& fault) {
  fault = MoveFault::none;
  for (size_t i = 0; i < rows.count; ++i) {
    const int32_t player = rows.turn[i];
    const Bitboard own = own_discs(rows, i), opp = other_discs(rows, i);
    const int64_t move = moves[i];
    const Bitboard legal = legal_mask(own, opp);
    Board after{rows.black[i], rows.white[i]};
    // PASS_CELL is 64, outside the cell range, so it has to be handled before the range test. That
    // test in turn keeps cell_bit from shifting by 64 or more.
    if (move == PASS_CELL) {
      if (legal != 0) fault = MoveFault::pass_not_forced;
      else if (legal_mask(opp, own) == 0) fault = MoveFault::game_over;
    } else if (move < 0 || move > 63) {
      fault = MoveFault::range;
    } else if ((legal & cell_bit(static_cast<int>(move))) == 0) {
      const bool taken = ((own | opp) & cell_bit(static_cast<int>(move))) != 0;
      // A side without any move gets game_over or must_pass even if the cell is also taken; the
      // cell itself is blamed only when another move was possible.
      fault = legal == 0 ? (legal_mask(opp, own) == 0 ? MoveFault::game_over : MoveFault::must_pass)
              : taken    ? MoveFault::taken
                         : MoveFault::no_flip;
    } else {
      const int cell = static_cast<int>(move);
      after = after_move(after, player, cell, flip_mask(own, opp, cell));
    }
    if (fault != MoveFault::none) return i;
    out.black[i] = after.black;
    out.white[i] = after.white;
    // The turn changes after a pass too, with the discs left as they were.
    out.turn[i] = static_cast<uint8_t>(opponent_of(player));
  }
  return rows.count;
}

void random_moves(const BoardRows& rows, uint64_t seed, uint8_t* out) {
  for (size_t i = 0; i < rows.count; ++i) {
    const Bitboard own = own_discs(rows, i), opp = other_discs(rows, i);
    const Bitboard legal = legal_mask(own, opp);
    // Seeded by row index as in playout_rows, so the code drawn equals the first ply of
    // random_playouts for the same seed and row.
    uint64_t state = row_random_state(seed, i);
    out[i] = legal != 0 ? static_cast<uint8_t>(random_cell(legal, state))
             : legal_mask(opp, own) != 0 ? PASS_CELL
                                         : NO_CELL;
  }
}

void playout_rows_portable(const BoardRows& rows, uint64_t seed, const BoardsOut& out, uint8_t* plies, size_t begin,
                           size_t end) {
  playout_rows<false>(rows, seed, out, plies, begin, end);
}

void random_playouts(const BoardRows& rows, uint64_t seed, int threads, const BoardsOut& out, uint8_t* plies) {
  // The build is picked once, before the threads start. Chunks write separate rows and generators
  // depend on the row index, so the thread count does not alter the games. For example, 2500 rows
  // make three chunks, the last from 2048 to 2500.
  auto* const play_rows = picked_build().playout_rows;
  parallel_chunks(rows.count, PLAYOUT_CHUNK, threads,
                  [&](size_t begin, size_t end) { play_rows(rows, seed, out, plies, begin, end); });
}

void mask_cells(const Bitboard* masks, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) write_cells(masks[i], out + 64 * i);
}

void board_planes(const BoardRows& rows, float* out) { planes_of(rows, out); }
void board_planes(const BoardRows& rows, uint8_t* out) { planes_of(rows, out); }

void transform_boards(const BoardRows& rows, const uint8_t* syms, size_t sym_step, const BoardsOut& out) {
  for (size_t i = 0; i < rows.count; ++i) {
    const int sym = syms[i * sym_step];
    out.black[i] = transform_mask(rows.black[i], sym);
    out.white[i] = transform_mask(rows.white[i], sym);
    out.turn[i] = rows.turn[i];
  }
}

void transform_masks(const Bitboard* masks, size_t count, const uint8_t* syms, size_t sym_step, Bitboard* out) {
  for (size_t i = 0; i < count; ++i) out[i] = transform_mask(masks[i], syms[i * sym_step]);
}

void transform_cells(const int64_t* cells, size_t count, const uint8_t* syms, size_t sym_step, int64_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const int64_t c = cells[i];
    // Codes such as PASS_CELL and NO_CELL must skip transform_cell, as they name no square.
    out[i] = (c >= 0 && c < 64) ? transform_cell(static_cast<int>(c), syms[i * sym_step]) : c;
  }
}

void search_rows(const BoardRows& rows, const GameLimits& limits, const SearchHook& hook, int threads,
                 const std::atomic<bool>* cancel, const SearchRowsOut& out) {
  // `cancel` is looked at between chunks, here single rows, so a set flag does not by itself
  // interrupt a row already being searched.
  parallel_chunks(
      rows.count, SEARCH_CHUNK, threads,
      [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          const GameResult r = game_search(Board{rows.black[i], rows.white[i]}, rows.turn[i], limits, hook);
          out.value[i] = r.value;
          // The tie list is read only when the game goes on and no pass is due.
          out.best[i] = r.game_over ? NO_CELL : r.passes ? PASS_CELL : r.moves.cells[0];
          // The mask drops the order of the tied moves, which is why `best` is stored separately.
          Bitboard tied = 0;
          for (int32_t k = 0; k < r.moves.count; ++k) tied |= cell_bit(r.moves.cells[k]);
          out.moves[i] = tied;
          out.depth[i] = r.depth;
          out.nodes[i] = r.nodes;
          out.exact[i] = r.exact ? 1 : 0;
        }
      },
      cancel);
}

}  // namespace flipstone
