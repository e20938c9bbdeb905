#!/bin/sh
# scripts/setup on a fresh Debian whose mirror does not answer: the package lists cannot be
# fetched, which apt-get update, unless told otherwise, only warns about (status 0); the set-up
# stops there, names the lists as what failed and installs nothing. apt-get, dpkg-query and id are
# stand-ins: apt-get answers as apt 2.6 does without its mirror, and nothing is fetched.
# Usage: setup_test.sh <scripts/setup>
set -u
setup="$1"
stand_ins="$(mktemp -d)"
trap 'rm -rf "$stand_ins"' EXIT

cat >"$stand_ins/apt-get" <<'STAND_IN'
#!/bin/sh
echo "$*" >>"${0%/*}/calls"
case "$1" in
update)
  echo "Err:1 http://deb.debian.org/debian bookworm InRelease"
  echo "  Could not connect to deb.debian.org:80 (151.101.2.132), connection timed out"
  level=W
  for argument; do [ "$argument" = --error-on=any ] && level=E; done
  echo "$level: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease  Could not connect to deb.debian.org:80 (151.101.2.132), connection timed out" >&2
  echo "$level: Some index files failed to download. They have been ignored, or old ones used instead." >&2
  [ "$level" = W ] ;;
*)
  echo "E: Unable to locate package build-essential" >&2
  exit 100 ;;
esac
STAND_IN
# Nothing installed yet, and the set-up runs as root.
printf '#!/bin/sh\nexit 1\n' >"$stand_ins/dpkg-query"
printf '#!/bin/sh\necho 0\n' >"$stand_ins/id"
chmod +x "$stand_ins/apt-get" "$stand_ins/dpkg-query" "$stand_ins/id"

output="$(PATH="$stand_ins:$PATH" "$setup" 2>&1)"
status=$?
failed=0
fail() { echo "FAIL: $*"; failed=1; }
[ "$status" -ne 0 ] || fail "the set-up ended with status 0"
case "$output" in
*"scripts/setup: fetching Debian's package lists"*" failed"*) ;;
*) fail "the set-up did not name the package lists as what failed" ;;
esac
! grep -q '^install' "$stand_ins/calls" 2>/dev/null || fail "the set-up went on to install without the lists"
[ "$failed" = 0 ] || printf '%s\n' "the set-up's output:" "$output" "apt-get was called with:" "$(cat "$stand_ins/calls" 2>/dev/null)"
exit "$failed"
