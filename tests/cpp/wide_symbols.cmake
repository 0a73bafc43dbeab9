# Fails unless each wide object defines exactly one symbol, its entry: the
# engine's search_wide defines flipstone::minimax_wide, the game search's
# game_search_wide defines flipstone::game_iterate_wide, the solver's
# endgame_wide defines flipstone::endgame_root_wide, the batches' boards_wide
# defines flipstone::playout_rows_wide, the positions' step_wide defines
# flipstone::play_step_wide.
set(entries "search_wide.cpp=minimax_wide" "game_search_wide.cpp=game_iterate_wide"
            "endgame_wide.cpp=endgame_root_wide" "boards_wide.cpp=playout_rows_wide" "step_wide.cpp=play_step_wide")
set(found 0)
foreach(obj ${OBJECTS})
  get_filename_component(name ${obj} NAME)
  set(entry "")
  foreach(pair ${entries})
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 source)
    list(GET parts 1 symbol)
    if(name STREQUAL "${source}.o" OR name STREQUAL "${source}.obj")
      set(entry ${symbol})
    endif()
  endforeach()
  if(NOT entry)
    continue()
  endif()
  math(EXPR found "${found} + 1")
  execute_process(COMMAND ${NM} --defined-only --extern-only -C ${obj} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${obj}")
  endif()
  string(REGEX REPLACE "\n$" "" symbols "${symbols}")
  string(REPLACE "\n" ";" lines "${symbols}")
  # A word that points at the C++ runtime's personality routine, the same in
  # every object and no code: sanitizer builds emit it for an out-of-line call.
  list(FILTER lines EXCLUDE REGEX " V DW\\.ref\\.__gxx_personality_v0$")
  foreach(line ${lines})
    if(NOT line MATCHES " T flipstone::${entry}\\(")
      message(FATAL_ERROR "the wide object ${name} also defines: ${line}")
    endif()
  endforeach()
  list(LENGTH lines n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "expected one symbol in ${name}, got ${n}: ${symbols}")
  endif()
endforeach()
list(LENGTH entries expected)
if(NOT found EQUAL expected)
  message(FATAL_ERROR "found ${found} of the ${expected} wide objects among ${OBJECTS}")
endif()
message(STATUS "${found} wide objects, each defining only its entry")
