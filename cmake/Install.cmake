# Install rules: the show and its desktop files (component "show") and the
# framework as a library for other programs (component "framework").
#
#   P/lib/driftmarrow/driftmarrow, driftmarrow.dat   the show; it finds its pack
#                                                     beside itself
#   P/bin/driftmarrow -> ../lib/driftmarrow/driftmarrow
#   P/bin/driftmarrow-render                          the render tool (chunks on
#                                                     many machines, joined)
#   P/bin/quorvane-render                             the same tool for any program
#                                                     on the host (--program PATH)
#   P/share/applications, icons/hicolor, man/man1, metainfo,
#     doc/driftmarrow (with driftmarrow.rocket, the sync editor's starting
#     document)
#   P/include/quorvane/*.h                            the modules' public headers
#   P/LIB/libquorvane_<Module>.a                      one static library per module
#   P/LIB/cmake/quorvane/                             find_package(quorvane CONFIG)
#   P/LIB/pkgconfig/quorvane.pc                       pkg-config
#     (LIB: lib/x86_64-linux-gnu on Debian, else lib)
#   P/bin/qvpack, P/share/man/man1/qvpack.1.gz        the pack tool
#   P/share/quorvane/shaders/                         GLSL of the effects
#   P/share/doc/libquorvane-dev/                      framework.md, examples/minimal
#
# Every module made with qv_add_module outside src/demo and its folders is
# part of the framework; new modules are picked up without a change here.
# Libraries go to the multiarch folder (lib/x86_64-linux-gnu) whatever the
# prefix, as Debian wants them and CMake and pkg-config find them there.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT QV_LIBDIR_CHOSEN)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries" FORCE)
  set(QV_LIBDIR_CHOSEN ON CACHE INTERNAL "")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The framework and the packages carry one version, the project's.
set(QV_FRAMEWORK_VERSION "${PROJECT_VERSION}")
set(QV_SHOW_DIR "lib/driftmarrow" CACHE STRING "Directory of the installed show and its pack, below the prefix")
set(QV_SHOW_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/driftmarrow")
set(QV_FRAMEWORK_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/libquorvane-dev")
set(QV_FRAMEWORK_DATADIR "${CMAKE_INSTALL_DATADIR}/quorvane")
set(QV_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/quorvane")
set(QV_PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging")
set(QV_PACKAGING_OUT "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${QV_PACKAGING_OUT}")

# ---- the show ------------------------------------------------------------------
install(TARGETS driftmarrow RUNTIME DESTINATION "${QV_SHOW_DIR}" COMPONENT show)
install(FILES "${CMAKE_BINARY_DIR}/driftmarrow.dat" DESTINATION "${QV_SHOW_DIR}" COMPONENT show)
# The command in bin/ is a relative link, so the tree can move as a whole.
file(RELATIVE_PATH _qv_to_show "/${CMAKE_INSTALL_BINDIR}" "/${QV_SHOW_DIR}/driftmarrow")
file(CREATE_LINK "${_qv_to_show}" "${QV_PACKAGING_OUT}/driftmarrow" SYMBOLIC)
install(FILES "${QV_PACKAGING_OUT}/driftmarrow" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT show)
# The render tool (tools/render, a Python 3 script) beside the show's command,
# where it finds the show.
install(PROGRAMS "${CMAKE_BINARY_DIR}/driftmarrow-render" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT show)
# The same tool under its general name, with the framework: it renders any
# program on the host (--program PATH).
install(PROGRAMS "${CMAKE_BINARY_DIR}/quorvane-render" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT framework)
# The starting document for the GNU Rocket editor (the show's nine tracks).
install(FILES "${CMAKE_SOURCE_DIR}/content/sync/driftmarrow.rocket" DESTINATION "${QV_SHOW_DOCDIR}" COMPONENT show)

install(FILES "${QV_PACKAGING_DIR}/driftmarrow.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications"
        COMPONENT show)
install(FILES "${QV_PACKAGING_DIR}/io.github.driftmarrow.driftmarrow.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT show)

# Icons at the usual hicolor sizes, drawn by contentgen at build time.
set(QV_ICON_SIZES 16 22 24 32 48 64 128 256)
set(_qv_icon_dir "${QV_PACKAGING_OUT}/icons")
set(_qv_icons "${_qv_icon_dir}/driftmarrow.svg")
foreach(_s IN LISTS QV_ICON_SIZES)
  list(APPEND _qv_icons "${_qv_icon_dir}/driftmarrow-${_s}.png")
endforeach()
add_custom_command(OUTPUT ${_qv_icons}
  COMMAND contentgen --icon "${_qv_icon_dir}" ${QV_ICON_SIZES}
  DEPENDS contentgen
  COMMENT "Drawing the icons"
  VERBATIM)
add_custom_target(icons ALL DEPENDS ${_qv_icons})
foreach(_s IN LISTS QV_ICON_SIZES)
  install(FILES "${_qv_icon_dir}/driftmarrow-${_s}.png" RENAME driftmarrow.png
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_s}x${_s}/apps" COMPONENT show)
endforeach()
install(FILES "${_qv_icon_dir}/driftmarrow.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        COMPONENT show)

# Manual pages, compressed as Debian wants them (no name or time in the gzip
# header, so the package is reproducible).
function(qv_install_manpage file section component)
  set(_gz "${QV_PACKAGING_OUT}/${file}.gz")
  add_custom_command(OUTPUT "${_gz}"
    COMMAND gzip -9n -c "${QV_PACKAGING_DIR}/${file}" > "${_gz}"
    DEPENDS "${QV_PACKAGING_DIR}/${file}"
    COMMENT "Compressing ${file}")
  add_custom_target(manpage_${file} ALL DEPENDS "${_gz}")
  install(FILES "${_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}" COMPONENT ${component})
endfunction()
qv_install_manpage(driftmarrow.1 1 show)
qv_install_manpage(driftmarrow-render.1 1 show)
qv_install_manpage(qvpack.1 1 framework)
qv_install_manpage(quorvane-render.1 1 framework)
qv_install_manpage(quorvane-new.1 1 framework)

# Each package's copyright file and changelog (Debian looks for them in the
# package's own doc folder).
configure_file("${QV_PACKAGING_DIR}/changelog.in" "${QV_PACKAGING_OUT}/changelog" @ONLY)
function(qv_install_docs docdir component)
  string(REPLACE "/" "_" _tag "${docdir}")
  set(_gz "${QV_PACKAGING_OUT}/${_tag}/changelog.gz")
  add_custom_command(OUTPUT "${_gz}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${QV_PACKAGING_OUT}/${_tag}"
    COMMAND gzip -9n -c "${QV_PACKAGING_OUT}/changelog" > "${_gz}"
    DEPENDS "${QV_PACKAGING_OUT}/changelog")
  add_custom_target(changelog_${_tag} ALL DEPENDS "${_gz}")
  install(FILES "${QV_PACKAGING_DIR}/copyright" "${_gz}" DESTINATION "${docdir}" COMPONENT ${component})
endfunction()
qv_install_docs("${QV_SHOW_DOCDIR}" show)
qv_install_docs("${QV_FRAMEWORK_DOCDIR}" framework)

# ---- the framework ---------------------------------------------------------------
get_property(_qv_all_modules GLOBAL PROPERTY QV_MODULES)
set(QV_FRAMEWORK_MODULES "")
foreach(_m IN LISTS _qv_all_modules)
  get_target_property(_dir ${_m} SOURCE_DIR)
  string(FIND "${_dir}/" "${CMAKE_SOURCE_DIR}/src/demo/" _show)
  if(NOT _show EQUAL 0)
    list(APPEND QV_FRAMEWORK_MODULES ${_m})
  endif()
endforeach()

# How the framework's outside dependencies are found again by a program that
# links the installed libraries: "imported target=CMake package=pkg-config
# module" for CMake packages, "pkg-config prefix=module" for the targets that
# the modules make with pkg_check_modules(PREFIX ... IMPORTED_TARGET module).
set(QV_CMAKE_DEPS "Threads::Threads=Threads=" "ZLIB::ZLIB=ZLIB=zlib" "JPEG::JPEG=JPEG=libjpeg")
set(QV_PKGCONFIG_DEPS "FR_FREETYPE=freetype2" "TL_PNG=libpng" "WM_SDL2=sdl2" "MUSIC_SDL2=sdl2"
    "MUSIC_VORBISFILE=vorbisfile")

# Checks every module's link libraries against those tables (a dependency
# added to a module must be added there too, or the installed package would
# not link), and orders the modules so that each comes before what it uses.
set(_qv_find_lines "")
set(_qv_pc_requires "")
set(_qv_pc_libs_extra "")
set(_qv_seen_deps "")
set(_qv_order "")
function(_qv_visit m)
  if(m IN_LIST _qv_visiting)
    message(FATAL_ERROR "Modules ${_qv_visiting} use each other in a circle")
  endif()
  if(m IN_LIST _qv_order)
    return()
  endif()
  set(_qv_visiting ${_qv_visiting} ${m})
  get_target_property(_libs ${m} LINK_LIBRARIES)
  if(NOT _libs)
    set(_libs "")
  endif()
  foreach(_l IN LISTS _libs)
    if(_l IN_LIST QV_FRAMEWORK_MODULES)
      _qv_visit(${_l})
    endif()
  endforeach()
  set(_qv_order ${m} ${_qv_order} PARENT_SCOPE)
  set(_qv_order ${m} ${_qv_order})
endfunction()
foreach(_m IN LISTS QV_FRAMEWORK_MODULES)
  _qv_visit(${_m})
endforeach()
# _qv_visit prepends what it finishes: users come first, Base last.

foreach(_m IN LISTS QV_FRAMEWORK_MODULES)
  get_target_property(_libs ${_m} LINK_LIBRARIES)
  if(NOT _libs)
    set(_libs "")
  endif()
  foreach(_l IN LISTS _libs)
    if(_l IN_LIST QV_FRAMEWORK_MODULES OR _l IN_LIST _qv_seen_deps)
      continue()
    endif()
    list(APPEND _qv_seen_deps "${_l}")
    if(_l STREQUAL "${CMAKE_DL_LIBS}")
      list(APPEND _qv_pc_libs_extra "-l${_l}")
    elseif(_l MATCHES "^PkgConfig::(.+)$")
      set(_prefix "${CMAKE_MATCH_1}")
      set(_module "")
      foreach(_e IN LISTS QV_PKGCONFIG_DEPS)
        if(_e MATCHES "^${_prefix}=(.+)$")
          set(_module "${CMAKE_MATCH_1}")
        endif()
      endforeach()
      if(NOT _module)
        message(FATAL_ERROR "${_m} links ${_l}: add it to QV_PKGCONFIG_DEPS in cmake/Install.cmake")
      endif()
      string(APPEND _qv_find_lines "qv_find_pkgconfig(${_prefix} ${_module})\n")
      list(APPEND _qv_pc_requires "${_module}")
    else()
      set(_package "")
      foreach(_e IN LISTS QV_CMAKE_DEPS)
        string(REPLACE "=" ";" _f "${_e}")
        list(GET _f 0 _target)
        if(_target STREQUAL _l)
          list(GET _f 1 _package)
          list(LENGTH _f _n)
          if(_n GREATER 2)
            list(GET _f 2 _pc)
          else()
            set(_pc "")
          endif()
        endif()
      endforeach()
      if(NOT _package)
        message(FATAL_ERROR "${_m} links ${_l}: add it to QV_CMAKE_DEPS in cmake/Install.cmake")
      endif()
      string(APPEND _qv_find_lines "find_dependency(${_package})\n")
      if(_pc)
        list(APPEND _qv_pc_requires "${_pc}")
      elseif(_package STREQUAL "Threads")
        list(APPEND _qv_pc_libs_extra "-pthread")
      endif()
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _qv_pc_requires)
list(REMOVE_DUPLICATES _qv_pc_libs_extra)
set(QV_FIND_DEPENDENCIES "${_qv_find_lines}")

# Libraries named libquorvane_<Module>.a; the CMake targets quorvane::<Module>.
set(_qv_headers "")
set(_qv_header_dirs "")
foreach(_m IN LISTS QV_FRAMEWORK_MODULES)
  set_target_properties(${_m} PROPERTIES OUTPUT_NAME "quorvane_${_m}" EXPORT_NAME ${_m})
  target_include_directories(${_m} INTERFACE "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  # The public headers: every header of the module's folder but the *_local.h
  # ones. They include each other by plain name, which works because they
  # lie side by side in include/quorvane/. A folder with two libraries
  # (src/Sync: Sync and SyncEditor) gives its headers once.
  get_target_property(_dir ${_m} SOURCE_DIR)
  if(_dir IN_LIST _qv_header_dirs)
    continue()
  endif()
  list(APPEND _qv_header_dirs "${_dir}")
  file(GLOB _h "${_dir}/*.h")
  list(FILTER _h EXCLUDE REGEX "_local\\.h$")
  foreach(_f IN LISTS _h)
    get_filename_component(_n "${_f}" NAME)
    if(_n IN_LIST _qv_headers)
      message(FATAL_ERROR "Two modules have a public header ${_n}; include/quorvane/ holds one")
    endif()
    list(APPEND _qv_headers "${_n}")
  endforeach()
  install(FILES ${_h} DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/quorvane" COMPONENT framework)
endforeach()

install(TARGETS ${QV_FRAMEWORK_MODULES} qvpack EXPORT quorvaneTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT framework
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT framework)
# quorvane-new (tools/new): a new show on the installed framework.
install(PROGRAMS "${CMAKE_BINARY_DIR}/quorvane-new" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT framework)
install(EXPORT quorvaneTargets NAMESPACE quorvane:: DESTINATION "${QV_CMAKE_DIR}" COMPONENT framework)
configure_package_config_file("${CMAKE_SOURCE_DIR}/cmake/quorvaneConfig.cmake.in"
  "${QV_PACKAGING_OUT}/quorvaneConfig.cmake"
  INSTALL_DESTINATION "${QV_CMAKE_DIR}"
  PATH_VARS QV_FRAMEWORK_DATADIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file("${QV_PACKAGING_OUT}/quorvaneConfigVersion.cmake"
  VERSION ${QV_FRAMEWORK_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES "${QV_PACKAGING_OUT}/quorvaneConfig.cmake" "${QV_PACKAGING_OUT}/quorvaneConfigVersion.cmake"
        DESTINATION "${QV_CMAKE_DIR}" COMPONENT framework)

# pkg-config: one file for the whole framework. The libraries are static, so
# their dependencies are plain Requires and Libs, not private ones.
file(RELATIVE_PATH QV_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" QV_PC_TO_PREFIX "${QV_PC_TO_PREFIX}")
set(QV_PC_LIBS "")
foreach(_m IN LISTS _qv_order)
  string(APPEND QV_PC_LIBS " -lquorvane_${_m}")
endforeach()
list(JOIN _qv_pc_libs_extra " " _extra)
string(APPEND QV_PC_LIBS " ${_extra}")
list(JOIN _qv_pc_requires " " QV_PC_REQUIRES)
configure_file("${CMAKE_SOURCE_DIR}/cmake/quorvane.pc.in" "${QV_PACKAGING_OUT}/quorvane.pc" @ONLY)
install(FILES "${QV_PACKAGING_OUT}/quorvane.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
        COMPONENT framework)

# The effects' shader sources, for programs that pack or map them.
file(GLOB _qv_shaders "${CMAKE_SOURCE_DIR}/content/shaders/*.vert" "${CMAKE_SOURCE_DIR}/content/shaders/*.frag"
     "${CMAKE_SOURCE_DIR}/content/shaders/*.geom")
install(FILES ${_qv_shaders} DESTINATION "${QV_FRAMEWORK_DATADIR}/shaders" COMPONENT framework)

install(FILES "${CMAKE_SOURCE_DIR}/docs/framework.md" DESTINATION "${QV_FRAMEWORK_DOCDIR}" COMPONENT framework)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/examples/" DESTINATION "${QV_FRAMEWORK_DOCDIR}/examples"
        COMPONENT framework)

# Stripped as Debian strips (dh_strip): besides the symbols (cpack's
# CPACK_STRIP_FILES), the compiler's .comment and the .note section.
foreach(_qv_exe IN ITEMS "show;${QV_SHOW_DIR}/driftmarrow" "framework;${CMAKE_INSTALL_BINDIR}/qvpack")
  list(GET _qv_exe 0 _component)
  list(GET _qv_exe 1 _path)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${_path}\" RESULT_VARIABLE _rc)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR \"objcopy could not strip ${_path}\")
      endif()
    endif()" COMPONENT ${_component})
endforeach()

# What the packages hold, and nothing else: `make package` builds this target
# (not the tests and benchmarks) before cpack.
add_custom_target(packed)
add_dependencies(packed driftmarrow datapack icons qvpack ${QV_FRAMEWORK_MODULES})
get_property(_qv_dir_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
foreach(_t IN LISTS _qv_dir_targets)
  if(_t MATCHES "^(manpage_|changelog_)")
    add_dependencies(packed ${_t})
  endif()
endforeach()

