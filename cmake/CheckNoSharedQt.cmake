# Fails when PROGRAM names a shared Qt library: run after linking a program with the static
# Qt Core.   cmake -DREADELF=path -DPROGRAM=path -P CheckNoSharedQt.cmake
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "Shared library: \\[libQt6[^]]*\\]" shared "${dynamic}")
if(shared)
  file(REMOVE ${PROGRAM})
  message(FATAL_ERROR "${PROGRAM} is linked with the static Qt Core but also names ${shared}: "
                      "a Qt symbol was taken from the shared library")
endif()
