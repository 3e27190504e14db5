#!/usr/bin/env bash
# The packages of `make package`: cpack into a folder of the test's own, then
# the files and control fields of both .deb packages (dpkg-deb -c, -f), the
# .tar.xz, and lintian (no error; no warning but those accepted in
# packaging/lintian-accepted, each explained in docs/development.md).
#
#   tests/install/check-package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
out="$build/install-check/packages"
fail() { echo "check-package: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
ma=$(gcc -print-multiarch)
show="$out/driftmarrow_${version}_${arch}.deb"
dev="$out/libquorvane-dev_${version}_${arch}.deb"
txz=$(ls "$out"/driftmarrow-"$version"-Linux-*.tar.xz)
[ -f "$show" ] && [ -f "$dev" ] && [ -f "$txz" ] || fail "packages missing: $(ls "$out")"

# expect_files PACKAGE_LIST_FILE PATH... : every PATH is listed.
expect_files() {
  local list=$1
  shift
  for f in "$@"; do
    grep -qE "^${f}( ->.*)?$" "$list" || fail "$(basename "$list" .list) lacks $f"
  done
}
dpkg-deb -c "$show" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' >"$out/show.list"
dpkg-deb -c "$dev" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' >"$out/dev.list"
icons=()
for s in 16 22 24 32 48 64 128 256; do icons+=("./usr/share/icons/hicolor/${s}x${s}/apps/driftmarrow.png"); done
expect_files "$out/show.list" ./usr/lib/driftmarrow/driftmarrow ./usr/lib/driftmarrow/driftmarrow.dat \
  ./usr/share/applications/driftmarrow.desktop ./usr/share/man/man1/driftmarrow.1.gz \
  ./usr/share/metainfo/io.github.driftmarrow.driftmarrow.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/driftmarrow.svg "${icons[@]}" \
  ./usr/share/doc/driftmarrow/copyright ./usr/share/doc/driftmarrow/changelog.gz ./usr/share/doc/driftmarrow/driftmarrow.rocket \
  ./usr/bin/driftmarrow-render ./usr/share/man/man1/driftmarrow-render.1.gz
grep -qxF './usr/bin/driftmarrow -> ../lib/driftmarrow/driftmarrow' "$out/show.list" || fail "no link usr/bin/driftmarrow"
! grep -qE 'include/|\.a$|cmake/' "$out/show.list" || fail "framework files in the show's package"

expect_files "$out/dev.list" ./usr/bin/quorvane-render ./usr/share/man/man1/quorvane-render.1.gz \
  ./usr/include/quorvane/Base.h ./usr/include/quorvane/base_core.h \
  ./usr/include/quorvane/WM.h ./usr/include/quorvane/GLTable.h ./usr/include/quorvane/ModernOpenGL.h \
  ./usr/include/quorvane/FR.h ./usr/include/quorvane/TL.h ./usr/include/quorvane/Music.h ./usr/include/quorvane/Sync.h \
  "./usr/lib/$ma/libquorvane_Base.a" "./usr/lib/$ma/libquorvane_WM.a" "./usr/lib/$ma/libquorvane_ModernOpenGL.a" \
  "./usr/lib/$ma/libquorvane_Sync.a" "./usr/lib/$ma/libquorvane_SyncEditor.a" \
  "./usr/lib/$ma/cmake/quorvane/quorvaneConfig.cmake" "./usr/lib/$ma/cmake/quorvane/quorvaneConfigVersion.cmake" \
  "./usr/lib/$ma/cmake/quorvane/quorvaneTargets.cmake" "./usr/lib/$ma/pkgconfig/quorvane.pc" \
  ./usr/bin/qvpack ./usr/share/man/man1/qvpack.1.gz ./usr/share/quorvane/shaders/blur0.frag \
  ./usr/include/quorvane/Host.h "./usr/lib/$ma/libquorvane_Host.a" ./usr/bin/quorvane-new \
  ./usr/share/man/man1/quorvane-new.1.gz ./usr/share/quorvane/ui/cfg.xml ./usr/share/quorvane/ui/msgbox.xml \
  ./usr/share/doc/libquorvane-dev/framework.md ./usr/share/doc/libquorvane-dev/examples/minimal/main.cpp \
  ./usr/share/doc/libquorvane-dev/examples/minimal/CMakeLists.txt \
  ./usr/share/doc/libquorvane-dev/examples/minimal/tracks/minimal_glow.track ./usr/share/doc/libquorvane-dev/copyright
! grep -qE '_local\.h$|/(paths|memory|show|capture)\.h$|libquorvane_demo|driftmarrow\.dat' "$out/dev.list" ||
  fail "internal or show files in the framework's package"

# One version: the packages', the framework's pkg-config file and CMake
# package, and the manual pages'.
tree="$out/tree"
dpkg-deb -x "$show" "$tree"
dpkg-deb -x "$dev" "$tree"
[ "$(sed -n 's/^Version: //p' "$tree/usr/lib/$ma/pkgconfig/quorvane.pc")" = "$version" ] ||
  fail "quorvane.pc is not version $version"
grep -qF "set(PACKAGE_VERSION \"$version\")" "$tree/usr/lib/$ma/cmake/quorvane/quorvaneConfigVersion.cmake" ||
  fail "the CMake package is not version $version"
for page in man1/driftmarrow.1 man1/driftmarrow-render.1 man1/qvpack.1; do
  zcat "$tree/usr/share/man/$page.gz" | head -n1 | grep -qF " $version\"" || fail "$page is not version $version"
done
# The licence in both packages' copyright files (Debian's machine-readable
# format: the show and the framework under zlib).
for doc in driftmarrow libquorvane-dev; do
  grep -qxF 'License: Zlib' "$tree/usr/share/doc/$doc/copyright" || fail "$doc's copyright names no zlib licence"
done
# Hardened and stripped as Debian's tools do: bound at start-up (BIND_NOW),
# relocations read-only, no .comment or .note section.
for exe in usr/lib/driftmarrow/driftmarrow usr/bin/qvpack; do
  readelf -d "$tree/$exe" | grep -qE 'FLAGS.*BIND_NOW' || fail "$exe is not linked with -z now"
  readelf -lW "$tree/$exe" | grep -q GNU_RELRO || fail "$exe has no read-only relocations"
  ! readelf -SW "$tree/$exe" | grep -qE ' \.comment|\.note +' || fail "$exe keeps .comment or .note"
done

# Control fields: the libraries the show links (from dpkg-shlibdeps) and the
# GL and EGL libraries and drivers it loads itself.
field() { dpkg-deb -f "$1" "$2"; }
# The package names of a Depends field, one a line.
names() { tr ',|' '\n\n' <<<"$1" | sed 's/(.*//; s/ //g'; }
depends=$(field "$show" Depends)
echo "driftmarrow Depends: $depends"
for p in libc6 libstdc++6 libsdl2-2.0-0 zlib1g libpng16-16 libjpeg62-turbo libfreetype6 libvorbisfile3 \
         libgl1 libglu1-mesa libglx-mesa0 libgl1-mesa-dri libegl1 libegl-mesa0 python3; do
  names "$depends" | grep -qxF "$p" || fail "driftmarrow does not depend on $p"
done
# The render tool's engines are suggested, not needed.
suggests=$(field "$show" Suggests)
echo "driftmarrow Suggests: $suggests"
for p in ffmpeg parallel rsync slurm-client munge; do
  names "$suggests" | grep -qxF "$p" || fail "driftmarrow does not suggest $p"
  ! names "$depends" | grep -qxF "$p" || fail "driftmarrow depends on $p, which it only suggests"
done
[ "$(field "$show" Package)" = driftmarrow ] && [ "$(field "$show" Version)" = "$version" ] &&
  [ "$(field "$show" Architecture)" = "$arch" ] && [ "$(field "$show" Section)" = video ] ||
  fail "driftmarrow's control fields"
devdepends=$(field "$dev" Depends)
echo "libquorvane-dev Depends: $devdepends"
for p in libsdl2-dev libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev libvorbis-dev; do
  names "$devdepends" | grep -qxF "$p" || fail "libquorvane-dev does not depend on $p"
done
[ "$(field "$dev" Section)" = libdevel ] || fail "libquorvane-dev's section"

# The archive holds the same tree, show and framework together.
tar -tJf "$txz" >"$out/txz.list"
top=$(head -n1 "$out/txz.list" | cut -d/ -f1)
for f in bin/driftmarrow bin/driftmarrow-render lib/driftmarrow/driftmarrow lib/driftmarrow/driftmarrow.dat include/quorvane/Base.h \
         "lib/$ma/libquorvane_Base.a" "lib/$ma/cmake/quorvane/quorvaneConfig.cmake" \
         share/applications/driftmarrow.desktop; do
  grep -qxF "$top/$f" "$out/txz.list" || fail "the .tar.xz lacks $f"
done

# lintian: errors fail; warnings fail unless accepted.
accepted="$src/packaging/lintian-accepted"
lintian --tag-display-limit 0 --suppress-tags-from-file "$accepted" "$show" "$dev" >"$out/lintian.log" 2>&1 || true
cat "$out/lintian.log"
! grep -qE '^[EW]: ' "$out/lintian.log" || fail "lintian has errors or warnings that packaging/lintian-accepted does not list"
echo "check-package: all checks passed"
