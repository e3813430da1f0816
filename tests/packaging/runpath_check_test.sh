#!/usr/bin/env bash
# runpath_check_test.sh CC - runpath_test.sh itself: it passes programs whose
# search path is absolute or $ORIGIN-based and fails an empty entry (the
# fault the staged zyn had) and a relative one, RPATH or RUNPATH alike.
set -euo pipefail
CC=$1
CHECK=$(cd "$(dirname "$0")" && pwd)/runpath_test.sh
WORK=$(mktemp -d "${TMPDIR:-/tmp}/jvop_runpath_check.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
echo 'int main(void) { return 0; }' >"$WORK/main.c"

# case: name, expected verdict, linker options
while read -r name verdict opts; do
  mkdir "$WORK/$name"
  # shellcheck disable=SC2086
  "$CC" "$WORK/main.c" -o "$WORK/$name/prog" $opts
  if bash "$CHECK" "$WORK/$name" >"$WORK/$name.log" 2>&1; then got=pass; else got=fail; fi
  [ "$got" = "$verdict" ] || fail "$name: expected $verdict, got $got: $(cat "$WORK/$name.log")"
done <<'CASES'
none          pass
origin        pass -Wl,-rpath,$ORIGIN/../lib
absolute      pass -Wl,-rpath,/opt/x/lib:$ORIGIN
trailing      fail -Wl,-rpath,$ORIGIN/../lib:/opt/x/lib:
middle        fail -Wl,-rpath,/opt/x/lib::/opt/y/lib
relative      fail -Wl,-rpath,lib:/opt/x/lib
old_rpath     fail -Wl,--disable-new-dtags,-rpath,/opt/x/lib:
CASES
echo "ok: the search path check tells safe entries from unsafe ones"
