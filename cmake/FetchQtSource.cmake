# Fetches Debian's source package of Qt Base and unpacks it, Debian's patches applied, into
# SOURCE. Run as a script:
#   cmake "-DFILES=name=sha256;..." "-DPOOLS=url;..." -DDOWNLOADS=dir -DSOURCE=dir
#         -DDPKG_SOURCE=path -P FetchQtSource.cmake
# Each file is taken from the first pool that gives it with the pinned SHA-256; a file already
# downloaded is used again when its hash still matches. Nothing is unpacked unless every file
# matched, and dpkg-source is told not to check again what was checked here.
file(MAKE_DIRECTORY ${DOWNLOADS})
set(dsc "")
foreach(entry IN LISTS FILES)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 sha256)
  set(target ${DOWNLOADS}/${name})
  if(EXISTS ${target})
    file(SHA256 ${target} have)
    if(NOT have STREQUAL sha256)
      file(REMOVE ${target})
    endif()
  endif()
  foreach(pool IN LISTS POOLS)
    if(EXISTS ${target})
      break()
    endif()
    file(DOWNLOAD ${pool}/${name} ${target}.part EXPECTED_HASH SHA256=${sha256} STATUS status)
    list(GET status 0 code)
    if(code EQUAL 0)
      file(RENAME ${target}.part ${target})
    else()
      file(REMOVE ${target}.part)
      list(GET status 1 why)
      message(STATUS "${pool}/${name}: ${why}")
    endif()
  endforeach()
  if(NOT EXISTS ${target})
    message(FATAL_ERROR "Could not fetch ${name} with SHA-256 ${sha256} from any of: ${POOLS}. "
                        "Configure with -DCORVANE_QUERY_STATIC_QT_CORE=OFF to link "
                        "corvane-query with the system's Qt Core instead.")
  endif()
  if(name MATCHES "\\.dsc$")
    set(dsc ${target})
  endif()
endforeach()

file(REMOVE_RECURSE ${SOURCE} ${SOURCE}.unpack)
execute_process(COMMAND ${DPKG_SOURCE} --no-check -x ${dsc} ${SOURCE}.unpack
                WORKING_DIRECTORY ${DOWNLOADS} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-source could not unpack ${dsc}")
endif()
file(RENAME ${SOURCE}.unpack ${SOURCE})
