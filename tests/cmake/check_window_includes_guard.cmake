# Runs the window include check over two small trees written here: one where only the allowed
# places include the main window's widgets and a dialog uses the list's core half, which must
# pass, and one where a dialog includes the main window, which must be refused.
cmake_minimum_required(VERSION 3.25)
foreach(tree clean offending)
  set(dir "${WORK_DIR}/${tree}")
  file(REMOVE_RECURSE "${dir}")
  file(WRITE "${dir}/mainwindow/mainwindow.cpp" "#include \"mainwindow/splitterbar.h\"\n")
  file(WRITE "${dir}/app/main.cpp" "#include \"mainwindow/mainwindow.h\"\n")
  file(WRITE "${dir}/tests/mainwindow/mainwindow_test.cpp" "#include \"mainwindow/mainwindow.h\"\n")
  file(WRITE "${dir}/bench/windowbench.cpp" "#include \"mainwindow/eventlistmodel.h\"\n")
  file(WRITE "${dir}/filter/filterform.h" "#include \"mainwindow/eventlist.h\"\n")
  file(WRITE "${dir}/build/CMakeCache.txt" "")
  file(WRITE "${dir}/build/moc_x.cpp" "#include \"mainwindow/mainwindow.h\"\n")
  if(tree STREQUAL "offending")
    file(WRITE "${dir}/details/detailswindow.cpp" "// x\n  #  include <mainwindow/splitterbar.h>\n")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${dir}"
            "-DWIDGET_HEADERS=mainwindow.h|eventlistmodel.h|splitterbar.h" -P "${CHECK_SCRIPT}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(tree STREQUAL "clean")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "a tree including the widgets only where allowed was refused:\n${err}")
    endif()
  elseif(result EQUAL 0 OR NOT err MATCHES "details/detailswindow.cpp")
    message(FATAL_ERROR "a dialog including the main window's widgets was not refused:\n${out}${err}")
  endif()
endforeach()
