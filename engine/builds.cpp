/*
 * Fills the two tables of entry points and hands callers one of them, chosen from what the CPU
 * supports.
 */
#include "builds.h"

#include "batch/playout.h"
#include "cpu.h"
#include "endgame/endgame.h"
#include "game/game_search.h"
#include "step.h"

namespace flipstone {

constexpr Build PORTABLE_BUILD{"portable", game_iterate_portable, endgame_root_portable, play_step_portable,
                           playout_rows_portable};

#if FLIPSTONE_WIDE
const Build WIDE_BUILD{"wide", game_iterate_wide, endgame_root_wide, play_step_wide, playout_rows_wide};
#else
const Build WIDE_BUILD = PORTABLE_BUILD;  // constexpr above: filled before any code runs
#endif

const Build& picked_build() {
  // Initialisation of the static runs once even when threads race here, so later calls keep the
  // first choice.
  static const Build& picked = wide_search_available() ? WIDE_BUILD : PORTABLE_BUILD;
  return picked;
}

}  // namespace flipstone
