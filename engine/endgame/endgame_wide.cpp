// The solver built for CPUs with AVX2 and the bit-manipulation extensions
// listed in CMakeLists.txt; builds.cpp names it.
#include "endgame_search.h"

namespace flipstone {

bool endgame_root_wide(EndgameSearcher& s, EndgameRoot& root) { return endgame_root(s, root); }

}  // namespace flipstone
