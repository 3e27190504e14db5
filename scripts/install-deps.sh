#!/usr/bin/env bash
# The Debian packages the project needs, in two lists:
#   run   building and running the show (`make run`);
#   test  what the tests add to it (`make test`): GoogleTest, Xvfb, clang for
#         the sanitizers' fuzzers, ffmpeg, GNU parallel, Slurm and munge,
#         lintian and the other package checks.
#
#   scripts/install-deps.sh [run|test]   install what is missing of the run
#                                        list, or of both lists (the default)
#   scripts/install-deps.sh --list run|test
#                                        print one list, a package a line
#
# Installing does nothing when every package is there (and then needs no
# sudo); otherwise it says which packages it is about to install, updates the
# package index and installs them, through sudo when not root.
set -euo pipefail

RUN_PACKAGES=(
  # build tools; git gives the version line its commit
  build-essential cmake ninja-build pkg-config git make
  # window, GL context, events, audio
  libsdl2-dev
  # GL and GLU (loaded at run time; headers for the name lists); EGL, which
  # SDL's off-screen driver draws through without a display
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libglx-mesa0 libegl1 libegl-mesa0
  # images, compression
  zlib1g-dev libpng-dev libjpeg62-turbo-dev
  # fonts
  libfreetype-dev fonts-dejavu-core
  # music
  libogg-dev libvorbis-dev
  # the render tool and the maintainer scripts (GL table and character-set
  # generators)
  python3
)

TEST_PACKAGES=(
  # the house style check (scripts/format.sh, the style.Format test)
  clang-format
  # tests; GL tests start their own Xvfb
  libgtest-dev libgmock-dev googletest xvfb xauth mesa-utils
  # the X core fonts SDL's message box draws with (without them no box shows
  # on Xvfb, and the box's tests cannot see it wait)
  xfonts-base
  # locale sources for the decimal-comma configuration test (localedef)
  locales
  # sanitizers and fuzzing; Ogg files of other encoders as the Ogg Vorbis
  # harness's seeds
  clang libclang-rt-14-dev sound-theme-freedesktop
  # the video export (-video) and its check (ffprobe)
  ffmpeg
  # the render tool's engines and their tests: GNU parallel with rsync (the
  # chunks of hosts that do not share the work folder come back over it),
  # and a single-node Slurm cluster (controller, node daemon, client
  # commands, munge) that the tests start themselves
  parallel rsync slurmctld slurmd slurm-client munge
  # sound checks and pictures of the soundtrack
  sox
  # packages and their checks (make package, the install tests)
  dpkg-dev xz-utils lintian desktop-file-utils appstream man-db
)

usage() {
  echo "usage: scripts/install-deps.sh [run|test] | --list run|test" >&2
  exit 2
}

if [ "${1:-}" = "--list" ]; then
  [ $# -eq 2 ] || usage
  case "$2" in
    run) printf '%s\n' "${RUN_PACKAGES[@]}" ;;
    test) printf '%s\n' "${TEST_PACKAGES[@]}" ;;
    *) usage ;;
  esac
  exit 0
fi

[ $# -le 1 ] || usage
case "${1:-test}" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) usage ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing+=("$p") ;;
  esac
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "About to install ${#missing[@]} Debian packages${SUDO:+ through sudo}: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
