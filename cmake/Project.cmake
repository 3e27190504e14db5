# Helpers shared by every module, tool and test folder.

# Warnings for our own code. -Wold-style-cast is C++ only; the C sources get
# the rest. QV_WERROR (on in `make test`, so CI) turns every warning into an
# error.
set(QV_WARNINGS -Wall -Wextra -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
if(QV_WERROR)
  list(APPEND QV_WARNINGS -Werror)
endif()
set(QV_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

# Debian's hardening flags (dpkg-buildflags with hardening=+all): stack
# protector and stack-clash protection, control-flow protection, format
# checks, a read-only relocation table bound at start-up (relro, now); the
# compiler makes position-independent executables by itself. _FORTIFY_SOURCE needs the optimiser, so the Debug
# and sanitizer builds go without it.
set(QV_HARDENING_FLAGS -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  list(APPEND QV_HARDENING_FLAGS -fcf-protection)
endif()
if(NOT QV_SANITIZE)
  list(APPEND QV_HARDENING_FLAGS $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
set(QV_HARDENING_LINK_FLAGS -Wl,-z,relro -Wl,-z,now)

function(qv_target_defaults target)
  target_compile_options(${target} PRIVATE ${QV_WARNINGS} ${QV_HARDENING_FLAGS})
  target_link_options(${target} PRIVATE ${QV_HARDENING_LINK_FLAGS})
  if(QV_SANITIZE)
    target_compile_options(${target} PRIVATE ${QV_SAN_FLAGS})
    target_link_options(${target} PRIVATE ${QV_SAN_FLAGS})
  endif()
endfunction()

# qv_add_module(NAME [INCLUDE_ROOT DIR] [SOURCES...]): one static library per
# src/ folder. Without explicit sources every .cpp/.c in the folder
# (recursively) is taken.
function(qv_add_module name)
  cmake_parse_arguments(M "" "INCLUDE_ROOT" "" ${ARGN})
  set(srcs ${M_UNPARSED_ARGUMENTS})
  if(NOT srcs)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  endif()
  add_library(${name} STATIC ${srcs})
  # In the build tree a module's headers are found by their plain names; the
  # installed ones live in include/quorvane/ (cmake/Install.cmake). With
  # INCLUDE_ROOT its users name them by their path below DIR instead
  # ("demo/paths/paths.h"), so that none of them can stand in for a system header.
  if(M_INCLUDE_ROOT)
    target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${M_INCLUDE_ROOT}>")
  else()
    target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>")
  endif()
  set_property(GLOBAL APPEND PROPERTY QV_MODULES ${name})
  qv_target_defaults(${name})
  if(QV_SANITIZE)
    target_link_options(${name} INTERFACE ${QV_SAN_FLAGS})
  endif()
endfunction()

# qv_add_tool(NAME SOURCES...): command-line tools land in the top of the build tree.
function(qv_add_tool name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  qv_target_defaults(${name})
endfunction()

# qv_add_test(NAME SOURCES... [LIBS libs...]): one GoogleTest executable per
# module, registered with CTest under names starting with NAME.
function(qv_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QV_BINARY_DIR="${CMAKE_BINARY_DIR}"
    QV_CORPORA_DIR="${CMAKE_SOURCE_DIR}/../shared/corpora")
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
  qv_target_defaults(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${name};${T_LABELS}")
endfunction()
