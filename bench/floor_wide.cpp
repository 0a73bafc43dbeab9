// Built with the wide search's instruction set (bench/CMakeLists.txt).
#include "floor_kernels.h"

namespace flipstone {

double score_moves_wide(const std::vector<ScoringNode>& nodes) { return score_moves(nodes); }

}  // namespace flipstone
