# Fails when a file outside the main window's own folders includes one of the main window's
# widget headers: the arrows run app/ -> mainwindow/ -> the dialogs -> widgets/ -> the core, so
# a dialog may use the list's and column set's core halves but never the window's widgets.
#   cmake -DSOURCE_DIR=path -DWIDGET_HEADERS="mainwindow.h|splitterbar.h|..." -P this
# Allowed to include them: mainwindow/, app/, tests/mainwindow/, bench/windowbench.cpp,
# bench/casebench.cpp and bench/followbench.cpp, which drive the main window. Build trees (a
# folder holding CMakeCache.txt) and hidden folders are not read.
cmake_minimum_required(VERSION 3.25)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR '${SOURCE_DIR}' is not a folder")
endif()
string(REPLACE "|" ";" headers "${WIDGET_HEADERS}")
if(NOT headers)
  message(FATAL_ERROR "no widget headers of mainwindow/ given: the check would find nothing")
endif()
set(allowed_folders mainwindow app tests/mainwindow)
set(allowed_files bench/windowbench.cpp bench/casebench.cpp bench/followbench.cpp)

# The folders to read: every top folder but the allowed ones, build trees and hidden ones.
file(GLOB tops RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(files "")
foreach(top IN LISTS tops)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${top}" OR top MATCHES "^\\." OR top IN_LIST allowed_folders
     OR EXISTS "${SOURCE_DIR}/${top}/CMakeCache.txt")
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${top}/*.h"
       "${SOURCE_DIR}/${top}/*.hpp" "${SOURCE_DIR}/${top}/*.cpp" "${SOURCE_DIR}/${top}/*.cc")
  list(APPEND files ${found})
endforeach()
file(GLOB loose RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(APPEND files ${loose})

list(JOIN headers "|" alternatives)
string(REPLACE "." "\\." alternatives "${alternatives}")
set(pattern "^[ \t]*#[ \t]*include[ \t]*[<\"]mainwindow/(${alternatives})[\">]")
set(offences "")
foreach(file IN LISTS files)
  set(skip FALSE)
  foreach(folder IN LISTS allowed_folders)
    string(FIND "${file}" "${folder}/" at)
    if(at EQUAL 0)
      set(skip TRUE)
    endif()
  endforeach()
  if(skip OR file IN_LIST allowed_files)
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "${pattern}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND offences "  ${file}: ${line}")
  endforeach()
endforeach()
if(offences)
  list(JOIN offences "\n" offences)
  message(FATAL_ERROR "a main window widget header is included below the main window:\n"
                      "${offences}\nUse the core halves (eventlist.h, columnset.h, session.h, "
                      "commands.h, loadwarnings.h) or move what is shared into widgets/.")
endif()
list(LENGTH files count)
message(STATUS "${count} files read, none includes a main window widget header")
