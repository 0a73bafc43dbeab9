// The game search's cost per node: the start position and seeded midgame
// positions of 20, 25 and 30 discs (random legal play from the start),
// each searched once to a fixed depth from a fresh table with the classic
// and then the learned evaluation. Per position it prints the value, the
// first best move, the nodes, the seconds, the nodes per second and the
// scored moves per second (every move generated and evaluated, leaves
// included, as programs that count every position they visit do), so a
// change to the node's cost shows beside proof that the trees are the same.
// Each position is printed first as a line of 64 cells (X black, O white,
// - empty, row by row from a1) and the side to move, for other programs.
//   node_bench [depth, default 12] [weights file, default the shipped one] [evaluations: both, classic, pattern]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "game/game_search.h"
#include "moves.h"

using namespace flipstone;

namespace {

constexpr uint64_t NODE_SEED = 20270101;
constexpr int NODE_DISCS[] = {4, 20, 25, 30};
constexpr const char* SHIPPED_WEIGHTS = "python/flipstone/data/pattern_weights.bin";

// Seeded random play to `discs` discs; a game with a pass on the way is
// played again, so every position is a plain midgame one with a move.
Board random_position(std::mt19937_64& rng, int discs, int32_t& player) {
  for (;;) {
    Board board{0x0000000810000000ull, 0x0000001008000000ull};
    player = BLACK;
    bool passed = false;
    while (!passed && popcount(board.black | board.white) < discs) {
      Bitboard m = legal_mask(discs_of(board, player), discs_of(board, opponent_of(player)));
      if (m == 0) {
        passed = true;
        break;
      }
      for (int k = static_cast<int>(rng() % popcount(m)); k > 0; --k) m &= m - 1;
      const int cell = lowest_cell(m);
      board = after_move(board, player, cell,
                         flip_mask(discs_of(board, player), discs_of(board, opponent_of(player)), cell));
      player = opponent_of(player);
    }
    if (!passed && legal_mask(discs_of(board, player), discs_of(board, opponent_of(player))) != 0) return board;
  }
}

// The values of a weights file: after its 16-byte head (name, version,
// length of the metadata) and the metadata, before the 32-byte digest.
bool load_weights(const char* path, PatternWeights& out) {
  constexpr size_t head = 16, digest = 32;
  std::ifstream in(path, std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint32_t text = 0;
  if (raw.size() >= head + digest) std::memcpy(&text, raw.data() + 12, sizeof text);
  const size_t start = head + text;
  std::vector<int16_t> values(raw.size() >= start + digest ? (raw.size() - start - digest) / sizeof(int16_t) : 0);
  if (!values.empty()) std::memcpy(values.data(), raw.data() + start, values.size() * sizeof(int16_t));
  const std::string fault = pattern_weights_from(values, out);
  if (!fault.empty()) std::fprintf(stderr, "%s: %s\n", path, fault.c_str());
  return fault.empty();
}

void run(const char* name, int depth, const PatternWeights* weights) {
  std::mt19937_64 rng(NODE_SEED);
  double seconds = 0;
  uint64_t nodes = 0, scored = 0;
  for (int discs : NODE_DISCS) {
    int32_t player;
    const Board board = random_position(rng, discs, player);
    char cells[65] = {};
    for (int c = 0; c < 64; ++c) cells[c] = board.black & cell_bit(c) ? 'X' : board.white & cell_bit(c) ? 'O' : '-';
    std::printf("position %s %c\n", cells, player == BLACK ? 'X' : 'O');
    GameLimits limits;
    limits.depth = depth;
    limits.pattern = weights;
    const GameResult r = game_search(board, player, limits);
    seconds += r.seconds;
    nodes += r.nodes;
    scored += r.scored;
    std::printf("%-8s %5d %12.4f %4d %12llu %9.3f %10.0f %10.0f\n", name, discs, r.value, r.moves.cells[0],
                static_cast<unsigned long long>(r.nodes), r.seconds, static_cast<double>(r.nodes) / r.seconds,
                static_cast<double>(r.scored) / r.seconds);
  }
  std::printf("%-8s total %12llu nodes %9.3f s %10.0f nodes/s %10.0f scored/s\n", name,
              static_cast<unsigned long long>(nodes), seconds, static_cast<double>(nodes) / seconds,
              static_cast<double>(scored) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int depth = argc > 1 ? std::atoi(argv[1]) : 12;
  const char* path = argc > 2 ? argv[2] : SHIPPED_WEIGHTS;
  const std::string which = argc > 3 ? argv[3] : "both";
  PatternWeights weights;
  if (which != "classic" && !load_weights(path, weights)) return 1;
  std::printf("depth %d, seed %llu, fresh table each\n%-8s %5s %12s %4s %12s %9s %10s %10s\n", depth,
              static_cast<unsigned long long>(NODE_SEED), "eval", "discs", "value", "move", "nodes", "s", "nodes/s",
              "scored/s");
  if (which != "pattern") run("classic", depth, nullptr);
  if (which != "classic") run("pattern", depth, &weights);
  return 0;
}
