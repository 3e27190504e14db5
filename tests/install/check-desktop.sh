#!/usr/bin/env bash
# Desktop files of the show: the desktop entry, the AppStream data, the three
# manual pages (no warning from man, and every switch that `driftmarrow
# -help` lists is in driftmarrow(1) and in docs/reference.md, every one of
# `driftmarrow-render --help` in driftmarrow-render(1)) and the icons drawn by
# the build.
#
#   tests/install/check-desktop.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
pk="$src/packaging"
fail() { echo "check-desktop: $*" >&2; exit 1; }

desktop-file-validate "$pk/driftmarrow.desktop" || fail "desktop-file-validate"
for m in "$pk"/*.metainfo.xml; do
  appstreamcli validate --no-net --pedantic "$m" || fail "appstreamcli validate $m"
done

for page in driftmarrow.1 driftmarrow-render.1 qvpack.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$pk/$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $page: $warnings"
  # The compressed copy that is installed is the same page.
  zcmp -s "$build/packaging/$page.gz" "$pk/$page" || fail "$build/packaging/$page.gz is not $page"
done

# Every switch of the program's own list is in the manual page.
missing=""
while read -r sw; do
  # roff writes each "-" as "\-"; the name must end there (-v is not -video).
  pattern="\\\\-${sw//-/\\\\-}([^a-z0-9\\\\]|\$)"
  grep -qE -- "$pattern" "$pk/driftmarrow.1" || missing="$missing -$sw"
done < <("$build/driftmarrow" -help | grep -oE '(^|[ ,])-[a-z0-9][a-z0-9-]*' | sed 's/^[ ,]*-//' | sort -u)
[ -z "$missing" ] || fail "driftmarrow(1) lacks the switches:$missing"
# The same list and the reference page of the docs.
missing=""
while read -r sw; do
  grep -qE -- "(^|[^a-z0-9-])-${sw}([^a-z0-9-]|\$)" "$src/docs/reference.md" || missing="$missing -$sw"
done < <("$build/driftmarrow" -help | grep -oE '(^|[ ,])-[a-z0-9][a-z0-9-]*' | sed 's/^[ ,]*-//' | sort -u)
[ -z "$missing" ] || fail "docs/reference.md lacks the switches:$missing"
# The same for the render tool's own list and driftmarrow-render(1).
missing=""
while read -r sw; do
  pattern="${sw//-/\\\\-}([^a-z0-9\\\\]|\$)"
  grep -qE -- "$pattern" "$pk/driftmarrow-render.1" || missing="$missing $sw"
done < <("$build/driftmarrow-render" --help | grep -oE '(^|[ ,])--?[a-z0-9][a-z0-9-]*' | sed 's/^[ ,]*//' | sort -u)
[ -z "$missing" ] || fail "driftmarrow-render(1) lacks the switches:$missing"

for s in 16 22 24 32 48 64 128 256; do
  python3 "$here/pngcheck.py" "$build/packaging/icons/driftmarrow-$s.png" $s $s 1 || fail "icon $s"
done
python3 -c 'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]).documentElement
sys.exit(d.tagName != "svg" or len(d.getElementsByTagName("circle")) < 3)' "$build/packaging/icons/driftmarrow.svg" ||
  fail "the SVG icon is not an SVG picture of the ring"
echo "check-desktop: all checks passed"
