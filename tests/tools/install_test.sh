#!/usr/bin/env bash
# install_test.sh BUILD SOURCE SANITIZERS CC - installs the build into a
# temporary prefix, builds examples/ against it with find_package and with
# pkg-config, and runs the programs and the installed zyn.
set -euo pipefail
BUILD=$1 SRC=$2 SAN=$3 CC=$4
WORK=$(mktemp -d "${TMPDIR:-/tmp}/jvop_install_test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
PREFIX=$WORK/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" || fail "install: $(cat "$WORK/install.log")"
for f in lib/libjvop8nuvs.so lib/N/nuv/nuvlib/libnuvlib085.so lib/C/nuv/nuvlib/libnuvlib084.so \
         include/jvop/zyn.h include/jvop/exp.h bin/zyn lib/pkgconfig/jvop8nuvs.pc \
         lib/cmake/jvop8nuvs/jvop8nuvsConfig.cmake lib/cmake/jvop8nuvs/jvop8nuvsConfigVersion.cmake; do
  [ -e "$PREFIX/$f" ] || fail "not installed: $f"
done
[ -e "$PREFIX/share/bash-completion/completions/zyn" ] || fail "no bash completion installed"
if command -v help2man >/dev/null; then
  [ -e "$PREFIX/share/man/man1/zyn.1.gz" ] || fail "no manual page installed"
fi
bash "$SRC/tests/packaging/runpath_test.sh" "$PREFIX" >/dev/null || fail "installed files have unsafe search paths"

# A sanitized library needs a sanitized host (the runtime must come first).
CFLAGS="" LDFLAGS=""
if [ -n "$SAN" ]; then CFLAGS="-fsanitize=$SAN -fno-omit-frame-pointer"; LDFLAGS="-fsanitize=$SAN"; fi

expect_output() {
  local out
  out=$("$@") || fail "$* failed: $out"
  grep -q '^SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad$' <<<"$out" || fail "$*: $out"
  grep -q '^Kyber k=3: shared secrets agree$' <<<"$out" || fail "$*: $out"
}

# find_package(jvop8nuvs)
cmake -S "$SRC/examples" -B "$WORK/example" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_C_COMPILER="$CC" \
  -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >"$WORK/configure.log" 2>&1 \
  || fail "configure examples: $(cat "$WORK/configure.log")"
cmake --build "$WORK/example" >"$WORK/build.log" 2>&1 || fail "build examples: $(cat "$WORK/build.log")"
expect_output "$WORK/example/zyn_example_host"

# pkg-config --cflags --libs jvop8nuvs
if command -v pkg-config >/dev/null 2>&1; then
  flags=$(PKG_CONFIG_PATH="$PREFIX/lib/pkgconfig" pkg-config --cflags --libs jvop8nuvs)
  # The file names the prefix the install used, in plain form.
  [ "$(echo $flags)" = "-I$PREFIX/include -L$PREFIX/lib -ljvop8nuvs" ] || fail "pkg-config --cflags --libs: '$flags'"
  # shellcheck disable=SC2086
  "$CC" -std=c11 -Wall -Wextra -Wpedantic -Werror $CFLAGS "$SRC/examples/host.c" $flags $LDFLAGS \
    -Wl,-rpath,"$PREFIX/lib" -o "$WORK/host_pc" || fail "build with pkg-config flags '$flags'"
  expect_output "$WORK/host_pc"
fi

# The installed zyn finds the installed shim and, beside it, the core libraries.
"$PREFIX/bin/zyn" info >"$WORK/info.txt" || fail "installed zyn info: $(cat "$WORK/info.txt")"
grep -q "core library .*$PREFIX/lib/N/nuv/nuvlib/libnuvlib085.so" "$WORK/info.txt" \
  || fail "installed zyn attached elsewhere: $(cat "$WORK/info.txt")"

# Uninstalling removes every file the install listed and leaves no file behind.
cmake -DMANIFEST="$BUILD/install_manifest.txt" -P "$SRC/tools/packaging/uninstall.cmake" >"$WORK/uninstall.log" \
  || fail "uninstall: $(cat "$WORK/uninstall.log")"
left=$(find "$PREFIX" ! -type d)
[ -z "$left" ] || fail "left after uninstall: $left"
echo "ok: install"
