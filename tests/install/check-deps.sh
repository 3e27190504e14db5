#!/usr/bin/env bash
# scripts/install-deps.sh: its two lists (the run list holds none of the test
# tools), and what it does with them, against stand-ins for dpkg-query, sudo
# and apt-get: nothing (and no sudo) when every package is there; otherwise
# the packages it is about to install named first, then apt-get for exactly
# the missing ones of the list asked for.
#
#   tests/install/check-deps.sh SOURCE_DIR
set -euo pipefail
src=$1
script="$src/scripts/install-deps.sh"
fail() { echo "check-deps: $*" >&2; exit 1; }

run=$(bash "$script" --list run)
test=$(bash "$script" --list test)
[ -n "$run" ] && [ -n "$test" ] || fail "an empty list"
for p in build-essential cmake ninja-build libsdl2-dev libvorbis-dev libfreetype-dev fonts-dejavu-core; do
  grep -qxF "$p" <<<"$run" || fail "the run list lacks $p"
done
for p in slurmctld slurmd slurm-client munge parallel clang lintian xvfb libgtest-dev ffmpeg; do
  grep -qxF "$p" <<<"$test" || fail "the test list lacks $p"
  ! grep -qxF "$p" <<<"$run" || fail "the run list holds the test tool $p"
done
[ -z "$(comm -12 <(sort <<<"$run") <(sort <<<"$test"))" ] || fail "a package on both lists"
for bad in "--list" "--list all" "both" "run test"; do
  # shellcheck disable=SC2086
  code=0
  bash "$script" $bad >/dev/null 2>&1 || code=$?
  [ "$code" = 2 ] || fail "install-deps.sh $bad: exit code $code, not 2"
done

# Stand-ins: dpkg-query reports installed all but the packages in $MISSING;
# sudo and apt-get write what they were asked into $CALLS.
stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
cat >"$stub/dpkg-query" <<'STUB'
#!/usr/bin/env bash
p=${*: -1}
for m in $MISSING; do [ "$m" = "$p" ] && exit 1; done
printf 'install ok installed'
STUB
cat >"$stub/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$CALLS"
STUB
cat >"$stub/sudo" <<'STUB'
#!/usr/bin/env bash
echo "sudo" >>"$CALLS"
"$@"
STUB
chmod +x "$stub"/*
export CALLS="$stub/calls"

: >"$CALLS"
MISSING="" PATH="$stub:$PATH" bash "$script" run 2>"$stub/err" || fail "nothing missing: exit code $?"
[ ! -s "$CALLS" ] && [ ! -s "$stub/err" ] || fail "nothing missing, yet: $(cat "$CALLS" "$stub/err")"

# A missing run package and a missing test tool: "run" installs the first
# alone, "test" both; the message names them before apt-get runs.
: >"$CALLS"
MISSING="libsdl2-dev slurmd" PATH="$stub:$PATH" bash "$script" run 2>"$stub/err"
grep -qx 'About to install 1 Debian packages.*: libsdl2-dev' "$stub/err" || fail "run: $(cat "$stub/err")"
grep -qx 'apt-get install -y -qq --no-install-recommends libsdl2-dev' "$CALLS" || fail "run: $(cat "$CALLS")"
: >"$CALLS"
MISSING="libsdl2-dev slurmd" PATH="$stub:$PATH" bash "$script" test 2>"$stub/err"
grep -qx 'About to install 2 Debian packages.*: libsdl2-dev slurmd' "$stub/err" || fail "test: $(cat "$stub/err")"
grep -qx 'apt-get install -y -qq --no-install-recommends libsdl2-dev slurmd' "$CALLS" || fail "test: $(cat "$CALLS")"
if [ "$(id -u)" -ne 0 ]; then
  grep -qx sudo "$CALLS" || fail "not root, and no sudo"
else
  ! grep -qx sudo "$CALLS" || fail "root, and sudo all the same"
fi
echo "check-deps: all checks passed"
