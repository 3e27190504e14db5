#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Does nothing when all are present; runs the package index update first
# when anything is missing; uses sudo when not root.
set -euo pipefail

PACKAGES=(
  # build tools
  build-essential cmake ninja-build pkg-config git make
  # the house style check (scripts/format.sh, the style.Format test)
  clang-format
  # window, GL context, events, audio
  libsdl2-dev
  # GL and GLU (loaded at run time; headers for the name lists); EGL, which
  # SDL's off-screen driver draws through without a display
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libglx-mesa0 mesa-utils libegl1 libegl-mesa0
  # images, compression
  zlib1g-dev libpng-dev libjpeg62-turbo-dev
  # fonts
  libfreetype-dev fonts-dejavu-core
  # music
  libogg-dev libvorbis-dev
  # tests
  libgtest-dev libgmock-dev googletest xvfb xauth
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
  # the maintainer scripts (GL table and character-set generators, fuzz seeds)
  python3
  # packages and their checks (make package, the install tests)
  dpkg-dev xz-utils lintian desktop-file-utils appstream man-db
)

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

echo "Installing missing packages: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
