# Fails when one of PROGRAMS ("|"-separated) carries a library search path of its own. The
# programs link only the system's libraries, so they need none; and a search path with an
# empty entry (the padding CMake gives build-tree programs) makes the loader look for every
# library in the current folder, where anyone could have put one.
string(REPLACE "|" ";" programs "${PROGRAMS}")
foreach(program IN LISTS programs)
  execute_process(COMMAND readelf -d "${program}" OUTPUT_VARIABLE dynamic
                  ERROR_VARIABLE problem RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf could not read ${program}: ${problem}")
  endif()
  if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)[^\n]*")
    message(FATAL_ERROR "${program} carries a library search path: ${CMAKE_MATCH_0}")
  endif()
endforeach()
