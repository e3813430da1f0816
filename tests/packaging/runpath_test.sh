#!/usr/bin/env bash
# runpath_test.sh DIR... - every ELF executable and shared library below the
# folders has only absolute or $ORIGIN-based RUNPATH/RPATH entries. An empty
# entry or a relative one makes the dynamic loader search the working
# directory of whoever runs the program.
set -euo pipefail
bad=0 checked=0
while IFS= read -r -d '' f; do
  head -c 4 "$f" 2>/dev/null | grep -q $'^\x7fELF' || continue
  checked=$((checked + 1))
  line=$(LC_ALL=C readelf -d "$f" 2>/dev/null | grep -E '\((RUNPATH|RPATH)\)' || true)
  [ -n "$line" ] || continue
  path=${line#*[}
  path=${path%]*}
  # One more entry than separators: "a:" and "a::b" hold an empty one.
  count=$(tr -cd ':' <<<"$path" | wc -c)
  for ((i = 0; i <= count; i++)); do
    e=$(cut -d: -f$((i + 1)) <<<"$path")
    case $e in
      /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
      '') echo "FAIL: $f: empty entry in [$path]" >&2; bad=1 ;;
      *) echo "FAIL: $f: relative entry '$e' in [$path]" >&2; bad=1 ;;
    esac
  done
done < <(find "$@" -type f \( -name '*.so' -o -name '*.so.*' -o -perm -u+x \) -not -path '*/CMakeFiles/*' -print0)
[ "$checked" -gt 0 ] || { echo "FAIL: no ELF file below $*" >&2; exit 1; }
[ $bad -eq 0 ] || exit 1
echo "ok: $checked ELF files, no empty or relative search path entry"
