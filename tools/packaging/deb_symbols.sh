#!/usr/bin/env bash
# deb_symbols.sh NM LIBRARY VERSION OUT - writes the Debian symbols file of
# the shim: every symbol it exports under the version node JVOPNUVS, with
# VERSION as the version it is available from, so that a package built
# against it depends on jvop8nuvs (>= VERSION).
set -euo pipefail
NM=$1 LIB=$2 VERSION=$3 OUT=$4
{
  echo "libjvop8nuvs.so jvop8nuvs #MINVER#"
  echo "* Build-Depends-Package: jvop8nuvs"
  "$NM" -D --defined-only "$LIB" | awk -v v="$VERSION" '$3 ~ /@@JVOPNUVS$/ {sub(/@@/, "@", $3); print " " $3 " " v}' | sort
} >"$OUT.tmp"
grep -q '^ ZYN_Init@JVOPNUVS ' "$OUT.tmp" || { echo "deb_symbols.sh: no JVOPNUVS symbols in $LIB" >&2; exit 1; }
mv "$OUT.tmp" "$OUT"
