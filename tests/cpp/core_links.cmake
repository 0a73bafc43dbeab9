# Fails unless the link map MAP of the package's extension holds the game
# search and none of the minimax's objects: its process-wide table and keys
# belong to _flipstone alone.
file(READ ${MAP} map)
if(NOT map MATCHES "\\(game_search\\.cpp\\.o\\)")
  message(FATAL_ERROR "${MAP} does not show the game search: not the extension's link map?")
endif()
foreach(object search search_wide transposition zobrist)
  if(map MATCHES "\\(${object}\\.cpp\\.o\\)")
    message(FATAL_ERROR "the package's extension links ${object}.cpp.o")
  endif()
endforeach()
message(STATUS "the extension holds the game search and no minimax object")
