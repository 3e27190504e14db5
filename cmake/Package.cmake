# Packages made by `make package` (cpack): two Debian packages, "driftmarrow"
# (the show, component "show") and "libquorvane-dev" (the framework,
# component "framework"), and one .tar.xz of the whole installed tree for
# other distributions.
set(CPACK_PACKAGE_NAME driftmarrow)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The driftmarrow developers")
set(CPACK_PACKAGE_CONTACT "The driftmarrow developers <driftmarrow@users.noreply.github.com>")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPackDeb would put it in front of each
# package's description; the first line of CPACK_DEBIAN_<C>_DESCRIPTION is
# the synopsis.
set(CPACK_PACKAGE_FILE_NAME "driftmarrow-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_GENERATOR DEB TXZ)
set(CPACK_COMPONENTS_ALL show framework)
set(CPACK_STRIP_FILES ON)  # executables only; the static libraries keep their symbols

# One archive with both components.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

# Debian: one package per component.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE driftmarrow)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SHOW_PACKAGE_NAME driftmarrow)
# Not "games" (Debian keeps those in /usr/games): a program of section video,
# whose manual page driftmarrow(1) is in section 1 as its section wants.
set(CPACK_DEBIAN_SHOW_PACKAGE_SECTION video)
# The libraries the program links (dpkg-shlibdeps), and those it loads itself:
# libGL.so.1 and libGLU.so.1, with the Mesa drivers behind libGL, and
# libEGL.so.1 with Mesa's EGL, which SDL's off-screen driver draws through
# when there is no display.
set(CPACK_DEBIAN_SHOW_PACKAGE_SHLIBDEPS ON)
# python3 runs the render tool (driftmarrow-render).
set(CPACK_DEBIAN_SHOW_PACKAGE_DEPENDS
    "libgl1, libglu1-mesa | libglu1, libglx-mesa0 | libglx-vendor, libgl1-mesa-dri, libegl1, libegl-mesa0, python3")
# What -video and the render tool use when they are asked to: ffmpeg (the
# encoder, ffprobe), GNU parallel and rsync (--engine parallel), the Slurm
# client commands and munge (--engine slurm).
set(CPACK_DEBIAN_SHOW_PACKAGE_SUGGESTS "ffmpeg, parallel, rsync, slurm-client, munge")
set(CPACK_DEBIAN_SHOW_DESCRIPTION "real-time audiovisual show of particles and music
One program that plays a fixed show of 185 seconds: six visual parts, each a
cloud of particles swarming over a moving picture, drawn as glowing trails in
sync with its own music. A setup dialog asks for the screen size, full screen
or window, vertical sync, sound and texture quality. Single frames, captures
and videos of the show can be made from the command line, and the video of
a long range can be rendered in chunks on many machines (GNU parallel or
Slurm) and joined.")

set(CPACK_DEBIAN_FRAMEWORK_PACKAGE_NAME libquorvane-dev)
set(CPACK_DEBIAN_FRAMEWORK_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_FRAMEWORK_PACKAGE_SHLIBDEPS ON)  # qvpack
# What a program built on the static libraries links with, and what the
# CMake package and the pkg-config file look for; python3 runs quorvane-new
# and the render tool (quorvane-render); the dialog sets (share/quorvane/ui)
# show in DejaVu Sans (fonts-dejavu-core).
set(CPACK_DEBIAN_FRAMEWORK_PACKAGE_DEPENDS
    "libsdl2-dev, libfreetype-dev, libpng-dev, libjpeg-dev, zlib1g-dev, libvorbis-dev, pkgconf | pkg-config, python3, fonts-dejavu-core")
set(CPACK_DEBIAN_FRAMEWORK_PACKAGE_RECOMMENDS "cmake")
# What quorvane-render's engines use when they are asked to.
set(CPACK_DEBIAN_FRAMEWORK_PACKAGE_SUGGESTS "ffmpeg, parallel, rsync, slurm-client, munge")
set(CPACK_DEBIAN_FRAMEWORK_DESCRIPTION "application framework of the driftmarrow show (static libraries)
The quorvane framework under the driftmarrow show, for programs of one's own:
log, tracked memory, switches, files and pack archives, strings, XML, threads,
modules and sockets; a window manager over SDL2 with run-time loaded GL; image
loaders; a FreeType font renderer; a widget toolkit; GL resource objects and
post-processing effects; Ogg Vorbis music playback. Headers, static libraries,
a CMake package and a pkg-config file, the pack tool qvpack, the effects'
shaders and an example program.")

include(CPack)
