# The header-name check on small trees: one case per way a header of ours can
# or cannot stand in for a system one.
#
#   cmake -DCHECKER=<check_header_names.cmake> -DWORK=<scratch dir> -P checker_cases.cmake
#
# Each case: files in our include directory (inc/, in a tree that is ours;
# "inc dir" is a directory whose name has a blank), in two system include
# directories (sys1/, sys2/), in a library's include directory outside our
# tree (lib/, given with -isystem), and the clashes the check must report.
cmake_minimum_required(VERSION 3.25)

set(CASES clean top nested nameless folder library blank)
set(clean_OWN "Base.h" "sub/other.h")
set(clean_SYS1 "paths.h" "sys/socket.h")
set(clean_CLASH "")
set(top_OWN "Base.h" "paths.h")
set(top_SYS1 "paths.h")
set(top_CLASH "paths.h")
set(nested_OWN "sys/socket.h")
set(nested_SYS1 "sys/socket.h")
set(nested_CLASH "sys/socket.h")
# The C++ library's headers have no extension.
set(nameless_OWN "memory" "memory.hpp")
set(nameless_SYS2 "memory")
set(nameless_CLASH "memory")
# A folder of the same name is no clash, only a file is.
set(folder_OWN "sys/mine.h" "netinet")
set(folder_SYS1 "sys/socket.h" "netinet/in.h")
set(folder_CLASH "")
set(library_OWN "png.h" "TL.h")
set(library_LIB "png.h" "pngconf.h")
set(library_CLASH "png.h")
set(blank_OWN "memory.h")
set(blank_SYS1 "memory.h")
set(blank_CLASH "memory.h")
set(blank_BLANK TRUE)

set(_failed 0)
foreach(_c IN LISTS CASES)
  set(_root "${WORK}/${_c}")
  file(REMOVE_RECURSE "${_root}")
  set(_inc "${_root}/tree/inc")
  if(${_c}_BLANK)
    set(_inc "${_root}/tree/inc dir")
  endif()
  foreach(_part OWN SYS1 SYS2 LIB)
    set(_dir "${_inc}")
    if(_part STREQUAL "SYS1")
      set(_dir "${_root}/sys1")
    elseif(_part STREQUAL "SYS2")
      set(_dir "${_root}/sys2")
    elseif(_part STREQUAL "LIB")
      set(_dir "${_root}/lib")
    endif()
    file(MAKE_DIRECTORY "${_dir}")
    foreach(_f IN LISTS ${_c}_${_part})
      file(WRITE "${_dir}/${_f}" "")
    endforeach()
  endforeach()
  # As CMake writes them: a path with a blank is quoted inside the command.
  set(_i "-I${_inc}")
  if(${_c}_BLANK)
    set(_i "-I\\\"${_inc}\\\"")
  endif()
  file(WRITE "${_root}/compile_commands.json"
       "[\n{\n  \"directory\": \"${_root}\",\n"
       "  \"command\": \"/usr/bin/c++ ${_i} -isystem ${_root}/lib -O2 -o a.o -c ${_root}/a.cpp\",\n"
       "  \"file\": \"${_root}/a.cpp\"\n}\n]\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DCOMMANDS=${_root}/compile_commands.json"
                          "-DOWN_ROOTS=${_root}/tree" "-DSYSTEM_DIRS=${_root}/sys1|${_root}/sys2"
                          -P "${CHECKER}"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  string(REGEX MATCHALL "[^\n]* hides [^\n]*" _reported "${_out}")
  list(LENGTH _reported _got)
  list(LENGTH ${_c}_CLASH _want)
  set(_ok TRUE)
  if(_want EQUAL 0 AND NOT _rc EQUAL 0)
    set(_ok FALSE)
  elseif(_want GREATER 0 AND _rc EQUAL 0)
    set(_ok FALSE)
  elseif(NOT _got EQUAL _want)
    set(_ok FALSE)
  endif()
  foreach(_f IN LISTS ${_c}_CLASH)
    string(FIND "${_out}" "${_inc}/${_f} hides " _at)
    if(_at EQUAL -1)
      set(_ok FALSE)
    endif()
  endforeach()
  if(_ok)
    message("${_c}: ok")
  else()
    message("${_c}: FAILED (exit ${_rc}, ${_got} clash(es) reported, ${_want} wanted)\n${_out}")
    math(EXPR _failed "${_failed} + 1")
  endif()
endforeach()
if(_failed GREATER 0)
  message(FATAL_ERROR "${_failed} case(s) failed")
endif()
