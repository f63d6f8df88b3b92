# A static Qt Core for corvane-query, built from Debian's source of the Qt the system has.
#
# A short query spends most of its time loading shared Qt Core and the eleven libraries it
# brings (ICU, GLib, PCRE2, ...), all bound at load; linked with a static Qt Core of the same
# version, without ICU and GLib, it loads the C library and little else (ARCHITECTURE.md,
# "Start-up"). Every other program links the system's Qt.
#
# The source is Debian's own package of exactly the installed version, with Debian's patches,
# and every file fetched is checked against the SHA-256 pinned here. On another Qt version, or
# without dpkg, corvane-query links the system's Qt Core instead and says so.
#
# Sets CORVANE_STATIC_QT_CORE (ON when corvane-query gets the static Qt Core) and
# CORVANE_QT_CORE (below), and defines the targets corvane_qtcore_build (the build) and
# corvane_static_qtcore (what to link).

option(CORVANE_QUERY_STATIC_QT_CORE
       "Link corvane-query with a static Qt Core built from Debian's source of the installed Qt" ON)

set(CORVANE_STATIC_QT_CORE OFF)
# What the libraries of the core link as Qt Core: the shared one, or, in a program whose
# CORVANE_STATIC_QT_CORE property is set, the static one. A program must not meet both: the
# linker takes each symbol from the first library that has it, and the two would each run with
# their own copy of Qt's state.
set(CORVANE_QT_CORE Qt6::Core)
set(corvane_qt_source_version "6.4.2+dfsg-10")
set(corvane_qt_files
    "qt6-base_6.4.2+dfsg-10.dsc=1b4b5c8610a553d4211fa81e268b1a3b0a6339ae5444fdb7e60d7616da651970"
    "qt6-base_6.4.2+dfsg.orig.tar.xz=4f14b89a9463a540fd84a6718b8519a2297119b454ef547721015a9e9019ae9e"
    "qt6-base_6.4.2+dfsg-10.debian.tar.xz=d1a2621b1acb1606db7274ccdb96654564cea04af836c5b86da94e150714d16c"
)
# The archive keeps every version; the mirror only the current ones.
set(corvane_qt_pools "http://deb.debian.org/debian/pool/main/q/qt6-base"
                     "http://snapshot.debian.org/archive/debian/20250520T000000Z/pool/main/q/qt6-base")

if(CORVANE_QUERY_STATIC_QT_CORE)
  find_program(CORVANE_DPKG_QUERY dpkg-query)
  find_program(CORVANE_DPKG_SOURCE dpkg-source)
  set(installed "")
  if(CORVANE_DPKG_QUERY)
    execute_process(COMMAND ${CORVANE_DPKG_QUERY} -W "-f=\${source:Version}" libqt6core6
                    OUTPUT_VARIABLE installed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT installed STREQUAL corvane_qt_source_version)
    message(STATUS "corvane-query links the system's Qt Core: the installed Qt is "
                   "'${installed}', the static build knows '${corvane_qt_source_version}'")
  elseif(NOT CORVANE_DPKG_SOURCE OR NOT CMAKE_READELF)
    message(STATUS "corvane-query links the system's Qt Core: dpkg-source (package dpkg-dev) "
                   "or readelf is missing")
  else()
    set(CORVANE_STATIC_QT_CORE ON)
  endif()
endif()

if(CORVANE_STATIC_QT_CORE)
  include(ExternalProject)
  set(dir ${PROJECT_BINARY_DIR}/qtcore)
  set(lib ${dir}/build/lib)
  set(launcher "")
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                 -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
  string(REPLACE ";" "|" files "${corvane_qt_files}")
  string(REPLACE ";" "|" pools "${corvane_qt_pools}")
  ExternalProject_Add(
    corvane_qtcore_build
    PREFIX ${dir}
    SOURCE_DIR ${dir}/qtbase
    STAMP_DIR ${dir}/stamp
    TMP_DIR ${dir}/tmp
    BINARY_DIR ${dir}/build
    DOWNLOAD_COMMAND
      ${CMAKE_COMMAND} -DFILES=${files} -DPOOLS=${pools}
      -DDOWNLOADS=${dir}/download -DSOURCE=${dir}/qtbase -DDPKG_SOURCE=${CORVANE_DPKG_SOURCE}
      -P ${CMAKE_CURRENT_LIST_DIR}/FetchQtSource.cmake
    LIST_SEPARATOR |
    CMAKE_GENERATOR Ninja
    # Qt Core alone: no other module, and none of the libraries a short run would load. The
    # project's own flags (the package's hardening) go to Qt Core's C and C++ alike, with a
    # section per function and datum, so that linking drops what the program does not reach: a
    # quarter of Qt's code, and a third of the pointers the loader must relocate at every start.
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
               -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
               "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS} -ffunction-sections -fdata-sections"
               "-DCMAKE_C_FLAGS=${CMAKE_CXX_FLAGS} -ffunction-sections -fdata-sections"
               ${launcher}
               -DBUILD_SHARED_LIBS=OFF
               -DQT_BUILD_EXAMPLES=OFF
               -DQT_BUILD_TESTS=OFF
               -DFEATURE_gui=OFF
               -DFEATURE_widgets=OFF
               -DFEATURE_network=OFF
               -DFEATURE_sql=OFF
               -DFEATURE_testlib=OFF
               -DFEATURE_xml=OFF
               -DFEATURE_dbus=OFF
               -DFEATURE_concurrent=OFF
               -DFEATURE_printsupport=OFF
               -DFEATURE_icu=OFF
               -DFEATURE_glib=OFF
               -DFEATURE_zstd=OFF
               -DFEATURE_libudev=OFF
               -DFEATURE_journald=OFF
               -DFEATURE_syslog=OFF
               -DFEATURE_system_pcre2=OFF
               -DFEATURE_system_zlib=OFF
               -DFEATURE_system_doubleconversion=OFF
               -DFEATURE_system_libb2=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target Core --parallel ${jobs}
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${lib}/libQt6Core.a ${lib}/libQt6BundledPcre2.a ${lib}/libQt6BundledZLIB.a
    LOG_DOWNLOAD ON
    LOG_CONFIGURE ON
    LOG_BUILD ON
    LOG_OUTPUT_ON_FAILURE ON)

  # Qt Core's compile requirements, and the static archives to link.
  find_package(Threads REQUIRED)
  add_library(corvane_static_qtcore INTERFACE)
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    set_property(TARGET corvane_static_qtcore
                 PROPERTY INTERFACE_${property} $<TARGET_PROPERTY:Qt6::Core,INTERFACE_${property}>)
  endforeach()
  set_property(TARGET corvane_static_qtcore PROPERTY INTERFACE_QT_MAJOR_VERSION 6)
  target_link_libraries(
    corvane_static_qtcore INTERFACE Qt6::Platform ${lib}/libQt6Core.a ${lib}/libQt6BundledZLIB.a
                                    ${lib}/libQt6BundledPcre2.a Threads::Threads ${CMAKE_DL_LIBS} rt m)
  add_dependencies(corvane_static_qtcore corvane_qtcore_build)
  set(CORVANE_QT_CORE
      "$<IF:$<BOOL:$<TARGET_PROPERTY:CORVANE_STATIC_QT_CORE>>,corvane_static_qtcore,Qt6::Core>")
endif()
