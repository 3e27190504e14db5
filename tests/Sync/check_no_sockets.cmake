# Fails when the player library (PLAYER) needs a socket function or the
# editor client, or when the editor library (EDITOR) needs none of the
# socket functions (then the names below no longer catch anything).
#
#   cmake -DNM=nm -DPLAYER=libquorvane_Sync.a -DEDITOR=libquorvane_SyncEditor.a -P check_no_sockets.cmake
cmake_minimum_required(VERSION 3.25)

set(_socket_calls socket connect send recv sendto recvfrom poll select accept accept4 bind listen
    getaddrinfo gethostbyname inet_pton setsockopt getsockopt shutdown)

# The undefined symbols of an archive, one name per list element.
function(undefined_symbols archive out)
  execute_process(COMMAND "${NM}" -u "${archive}" OUTPUT_VARIABLE _text RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${NM} -u ${archive} failed (${_rc})")
  endif()
  string(REGEX MATCHALL "U [^\n]+" _lines "${_text}")
  set(_names "")
  foreach(_l IN LISTS _lines)
    string(REGEX REPLACE "^U ([^@]+).*$" "\\1" _n "${_l}")
    list(APPEND _names "${_n}")
  endforeach()
  set(${out} "${_names}" PARENT_SCOPE)
endfunction()

undefined_symbols("${PLAYER}" _player)
undefined_symbols("${EDITOR}" _editor)

set(_bad "")
foreach(_n IN LISTS _player)
  if(_n IN_LIST _socket_calls OR _n MATCHES "SyncEditor|sync_net|sync_protocol|SyncParseAddress")
    list(APPEND _bad "${_n}")
  endif()
endforeach()
if(_bad)
  message(FATAL_ERROR "The player library ${PLAYER} needs ${_bad}")
endif()

foreach(_n socket connect recv)
  if(NOT _n IN_LIST _editor)
    message(FATAL_ERROR "The editor library ${EDITOR} does not need ${_n}: the check has nothing to find")
  endif()
endforeach()
message(STATUS "The player library needs none of: ${_socket_calls}")
