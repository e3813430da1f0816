#!/usr/bin/env bash
# deb_test.sh PACKAGE.deb - checks the Debian package without installing it:
# lintian finds no error and only the warnings docs/packaging.md explains;
# the package unpacked into a temporary root runs zyn demo, builds and runs
# examples/ against its CMake and pkg-config files, and carries a manual
# page and a completion that work; its version is zyn's.
set -euo pipefail
DEB=$(realpath "$1")
SRC=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/jvop_deb_test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# lintian: errors fail; every warning must be one the documentation explains.
lintian --tag-display-limit 0 "$DEB" >"$WORK/lintian.txt" 2>&1 || true
sed -i '/^running with root privileges/d' "$WORK/lintian.txt"
cat "$WORK/lintian.txt"
! grep -q '^E: ' "$WORK/lintian.txt" || fail "lintian reports errors"
for tag in $(sed -n 's/^W: [^ ]*: \([^ ]*\).*/\1/p' "$WORK/lintian.txt" | sort -u); do
  grep -q "\`$tag\`" "$SRC/docs/packaging.md" || fail "lintian warning $tag is not explained in docs/packaging.md"
done

ROOT=$WORK/root
dpkg-deb -x "$DEB" "$ROOT"
version=$(dpkg-deb -f "$DEB" Version)
arch=$(dpkg-deb -f "$DEB" Architecture)
[ "$(basename "$DEB")" = "jvop8nuvs_${version}_${arch}.deb" ] || fail "file name $(basename "$DEB")"
dpkg-deb -f "$DEB" Depends | grep -q 'libssl3' || fail "no dependency on libssl3: $(dpkg-deb -f "$DEB" Depends)"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$ROOT/usr/lib/$multiarch
for f in "$libdir/libjvop8nuvs.so" "$libdir/jvop8nuvs/libjvop8nuvs.so" \
         "$libdir/jvop8nuvs/N/nuv/nuvlib/libnuvlib085.so" "$libdir/jvop8nuvs/C/nuv/nuvlib/libnuvlib084.so" \
         "$ROOT/usr/include/jvop/zyn.h" "$libdir/pkgconfig/jvop8nuvs.pc" \
         "$libdir/cmake/jvop8nuvs/jvop8nuvsConfig.cmake" "$ROOT/usr/bin/zyn" \
         "$ROOT/usr/share/man/man1/zyn.1.gz" "$ROOT/usr/share/bash-completion/completions/zyn" \
         "$ROOT/usr/share/doc/jvop8nuvs/copyright"; do
  [ -e "$f" ] || fail "not in the package: ${f#"$ROOT"}"
done
[ "$(readlink "$libdir/libjvop8nuvs.so")" = "jvop8nuvs/libjvop8nuvs.so" ] || fail "libjvop8nuvs.so is not a link to jvop8nuvs/"
bash "$SRC/tests/packaging/runpath_test.sh" "$ROOT" >/dev/null

# Programs from the root find the library through the link, as they would
# in /usr/lib/<multiarch>, and the library finds its core libraries beside
# its resolved file.
export LD_LIBRARY_PATH=$libdir
zyn=$ROOT/usr/bin/zyn
[ "$("$zyn" --version)" = "zyn $version (libjvop8nuvs $version.0)" ] || fail "zyn --version: $("$zyn" --version)"
"$zyn" info >"$WORK/info.txt" || fail "zyn info: $(cat "$WORK/info.txt")"
grep -q "core library .*$libdir/jvop8nuvs/N/nuv/nuvlib/libnuvlib085.so" "$WORK/info.txt" \
  || fail "zyn info attached a core library elsewhere: $(cat "$WORK/info.txt")"
(cd "$WORK" && "$zyn" demo) >"$WORK/demo.txt" || fail "zyn demo: $(cat "$WORK/demo.txt")"

expect_host() {
  local out
  out=$("$@") || fail "$* failed: $out"
  grep -q '^Kyber k=3: shared secrets agree$' <<<"$out" || fail "$*: $out"
}
cmake -S "$SRC/examples" -B "$WORK/example" -DCMAKE_PREFIX_PATH="$ROOT/usr" >"$WORK/configure.log" 2>&1 \
  || fail "configure examples: $(cat "$WORK/configure.log")"
cmake --build "$WORK/example" >"$WORK/build.log" 2>&1 || fail "build examples: $(cat "$WORK/build.log")"
expect_host "$WORK/example/zyn_example_host"
# The pkg-config file names /usr; pointed at the root it gives that root.
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror "$SRC/examples/host.c" -o "$WORK/host_pc" \
  $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --define-variable=prefix="$ROOT/usr" --cflags --libs jvop8nuvs) \
  || fail "build with the package's pkg-config file"
expect_host "$WORK/host_pc"

# A package of a host built against this one gets its dependency from the
# symbols file.
mkdir -p "$WORK/host-pkg/debian"
dpkg-deb -e "$DEB" "$ROOT/DEBIAN"
printf 'Source: host\n\nPackage: host\nArchitecture: any\n' >"$WORK/host-pkg/debian/control"
deps=$(cd "$WORK/host-pkg" && dpkg-shlibdeps -O -S"$ROOT" -l"$libdir" "$WORK/host_pc" 2>"$WORK/shlibdeps.log") \
  || fail "dpkg-shlibdeps on a host: $(cat "$WORK/shlibdeps.log")"
grep -q "jvop8nuvs (>= $version)" <<<"$deps" || fail "a host's dependencies: $deps $(cat "$WORK/shlibdeps.log")"
! grep -q 'found in none of the libraries' "$WORK/shlibdeps.log" || fail "symbols file incomplete: $(cat "$WORK/shlibdeps.log")"

bash "$SRC/tests/packaging/man_test.sh" "$zyn" "$ROOT/usr/share/man/man1/zyn.1.gz"
bash "$SRC/tests/packaging/completion_test.sh" "$zyn" "$ROOT/usr/share/bash-completion/completions/zyn"
echo "ok: $(basename "$DEB") ($(du -k "$DEB" | cut -f1) KiB)"
