#!/usr/bin/env bash
# version_test.sh ZYN VERSION CHANGELOG - zyn, the library it loads and the
# change log's latest release all carry the project version.
set -euo pipefail
ZYN=$1 VERSION=$2 CHANGELOG=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
out=$("$ZYN" --version)
[ "$out" = "zyn $VERSION (libjvop8nuvs $VERSION.0)" ] || fail "zyn --version: '$out', project version $VERSION"
latest=$(grep -m1 -oE '^## \[[0-9][^]]*\]' "$CHANGELOG" | tr -d '#[] ')
[ "$latest" = "$VERSION" ] || fail "$CHANGELOG: latest release $latest, project version $VERSION"
echo "ok: version $VERSION"
