#pragma once
// The table of entries into the two builds of the engine's hot code: the
// portable one and the wide one (AVX2 and the bit-manipulation extensions,
// see moves.h). Each wide object defines only its entry; the table names them,
// and picked_build() chooses the table once, at the first call, from the
// CPU (cpu.h). Callers run whatever they take from it; tests and benchmarks
// name a build to hold the two to identical results.
//
// The specified minimax is not in the table: every binary that takes the
// table links each entry's object, and the package's extension must hold none
// of the minimax's, nor the minimax's module the game search (minimax/search.h).
#include <cstddef>
#include <cstdint>

#include "board.h"

namespace flipstone {

struct GameState;
struct GameResult;
struct EndgameSearcher;
struct EndgameRoot;
struct Step;
struct BoardRows;
struct BoardsOut;

struct Build {
  const char* name;  // "portable" or "wide"
  // The game search's deepening loop; `result` holds the root's pass or
  // game-over state (game/game_search.h).
  void (*game_iterate)(GameState& state, const Board& board, int32_t player, int32_t max_depth, GameResult& result);
  // The solver's root search; false when stopped (endgame/endgame.h).
  bool (*endgame_root)(EndgameSearcher& searcher, EndgameRoot& root);
  // One move of a package position (step.h).
  Step (*play_step)(Bitboard black, Bitboard white, int32_t turn, int cell);
  // The batches' random playouts of rows begin to end (batch/playout.h).
  void (*playout_rows)(const BoardRows& rows, uint64_t seed, const BoardsOut& out, uint8_t* plies, size_t begin,
                       size_t end);
};

extern const Build PORTABLE_BUILD;
// In a binary without wide objects (a debug build, another CPU family): the
// portable entries.
extern const Build WIDE_BUILD;

// WIDE_BUILD where this binary has wide objects and this CPU every extension
// they are compiled with, else PORTABLE_BUILD.
const Build& picked_build();

}  // namespace flipstone
