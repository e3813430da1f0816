#!/usr/bin/env bash
# run.sh - build the post-quantum transcript for 32-bit big-endian PowerPC,
# run it under qemu-ppc and compare with the expected (x86-64) output.
#   tests/bigendian/run.sh [output-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$root/build-ppc}
CXX=${PPC_CXX:-powerpc-linux-gnu-g++}
command -v "$CXX" >/dev/null || { echo "missing $CXX (Debian: g++-powerpc-linux-gnu)" >&2; exit 1; }
command -v qemu-ppc >/dev/null || { echo "missing qemu-ppc (Debian: qemu-user)" >&2; exit 1; }
mkdir -p "$out"
srcs=("$here/transcript.cc" "$root"/src/pq/isa.cc "$root"/src/pq/keccak/*.cc "$root"/src/pq/kyber/*.cc "$root"/src/pq/dilithium/*.cc)
"$CXX" -std=c++20 -O2 -static -DJVOP_PORTABLE=1 -fno-exceptions -Wall -Wextra \
  -I"$root/include" -I"$root/src" "${srcs[@]}" -o "$out/pq_transcript.ppc"
file "$out/pq_transcript.ppc" | grep -q 'MSB' || { echo "not a big-endian binary" >&2; exit 1; }
qemu-ppc "$out/pq_transcript.ppc" > "$out/transcript.ppc.txt"
if diff -u "$here/expected.txt" "$out/transcript.ppc.txt"; then
  echo "big-endian transcript identical ($(wc -l < "$here/expected.txt") parameter sets)"
else
  echo "big-endian transcript DIFFERS" >&2
  exit 1
fi
