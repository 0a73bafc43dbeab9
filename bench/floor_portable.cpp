/*
 * Builds the shared scoring loop for the portable floor timing.
 */
#include "floor_kernels.h"

namespace flipstone {

double score_moves_portable(const std::vector<ScoringNode>& nodes) { return score_moves(nodes); }

#if !FLIPSTONE_WIDE
// Stands in so search_bench still links without a wide build.
double score_moves_wide(const std::vector<ScoringNode>& nodes) { return score_moves(nodes); }
#endif

}  // namespace flipstone
