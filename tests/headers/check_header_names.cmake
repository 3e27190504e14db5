# Fails when a file in one of our include directories has the name (the path
# below the directory) of a header in a system include directory, so that an
# #include <paths.h> somewhere in the build could get ours instead of the
# system's.
#
#   cmake -DCOMMANDS=<compile_commands.json> -DOWN_ROOTS=<dir|dir...>
#         -DSYSTEM_DIRS=<dir|dir...> -P check_header_names.cmake
#
# COMMANDS: the build's compile commands; every -I, -isystem, -iquote and
#   -idirafter directory in them is an include directory of the build.
# OWN_ROOTS: the source and build trees; an include directory inside one of
#   them is ours, any other (SDL2, FreeType ...) counts as a system one.
# SYSTEM_DIRS: the compiler's own include directories (C library, C++
#   standard library, /usr/include ...).
# Lists are separated by "|". Prints one line per clash and fails on any.
cmake_minimum_required(VERSION 3.25)

foreach(_v COMMANDS OWN_ROOTS SYSTEM_DIRS)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "check_header_names: ${_v} is not given")
  endif()
  string(REPLACE "|" ";" ${_v} "${${_v}}")
endforeach()
if(NOT EXISTS "${COMMANDS}")
  message(FATAL_ERROR "check_header_names: no compile commands at ${COMMANDS}")
endif()

# The include directories of every compile command. In the JSON text a
# quoted path reads \"...\"; an unquoted one ends at the next blank.
file(READ "${COMMANDS}" _json)
string(REGEX MATCHALL "(-I|-isystem |-iquote |-idirafter )(\\\\\"[^\"]*\\\\\"|[^ \"]+)" _flags "${_json}")
set(_dirs "")
foreach(_f IN LISTS _flags)
  string(REGEX REPLACE "^(-I|-isystem |-iquote |-idirafter )" "" _d "${_f}")
  string(REPLACE "\\\"" "" _d "${_d}")
  file(TO_CMAKE_PATH "${_d}" _d)
  list(APPEND _dirs "${_d}")
endforeach()
list(REMOVE_DUPLICATES _dirs)

set(_ours "")
set(_system ${SYSTEM_DIRS})
foreach(_d IN LISTS _dirs)
  set(_own FALSE)
  foreach(_r IN LISTS OWN_ROOTS)
    cmake_path(IS_PREFIX _r "${_d}" NORMALIZE _in)
    if(_in)
      set(_own TRUE)
    endif()
  endforeach()
  if(_own)
    list(APPEND _ours "${_d}")
  else()
    list(APPEND _system "${_d}")
  endif()
endforeach()
if(NOT _ours)
  message(FATAL_ERROR "check_header_names: the compile commands name none of our include directories")
endif()

set(_clashes 0)
foreach(_d IN LISTS _ours)
  file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${_d}" "${_d}/*")
  foreach(_f IN LISTS _files)
    foreach(_s IN LISTS _system)
      if(EXISTS "${_s}/${_f}" AND NOT IS_DIRECTORY "${_s}/${_f}")
        message("${_d}/${_f} hides ${_s}/${_f}")
        math(EXPR _clashes "${_clashes} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_clashes GREATER 0)
  message(FATAL_ERROR "${_clashes} file(s) in our include directories have the name of a system header; "
                      "rename them or take their folder off the include path")
endif()
list(LENGTH _ours _n)
message("no clash in ${_n} include directories")
