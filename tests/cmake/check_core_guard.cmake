# Configures the small guard project three ways: without a forbidden link it must configure,
# with Gui or Widgets reached directly or through another target it must fail. It uses the
# generator of the enclosing build, the one build tool known to be installed.
foreach(path none direct indirect)
  set(dir "${WORK_DIR}/${path}")
  file(REMOVE_RECURSE "${dir}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${dir}" -G "${GENERATOR}"
            "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" -DFORBIDDEN_PATH=${path}
            -DGUARD_MODULE=${GUARD_MODULE}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(path STREQUAL "none")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "a core library linking Qt6::Core only was refused:\n${err}")
    endif()
  else()
    if(result EQUAL 0 OR NOT err MATCHES "must link Qt6::Core only")
      message(FATAL_ERROR "a core library reaching Gui (${path}) was not refused:\n${out}${err}")
    endif()
  endif()
endforeach()
