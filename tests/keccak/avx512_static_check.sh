#!/usr/bin/env bash
# avx512_static_check.sh OBJDUMP OBJECT... - what can be read off the machine
# code of the AVX-512 permutations, which valgrind cannot run: the four-way
# keccak_f1600_x4_avx512 (in the object among OBJECT... whose name ends in
# fips202x4_avx512.cc.o) and the eight-way keccak_f1600_x8_avx512 (in
# fips202x8_avx512.cc.o). In each:
#  - no instruction moves a vector or mask register into a general register
#    or the flags (vmovd/vmovq to a general register, extracts, move-masks,
#    tests, compares, any mask register at all), so no branch or address can
#    be computed from the state, which lives in vectors and memory;
#  - no call, no indirect jump, and no conditional jump but one backward one
#    (the round loop);
#  - it is the AVX-512 form (vprolq and vpternlogq present).
# absorb, squeeze and the eight-way state load are not checked: the compiler
# keeps public scalars (the rate, the domain byte, which states take words)
# in vector and mask registers there, which this check cannot tell from
# state data.
set -euo pipefail
OBJDUMP=$1
shift

# check NAME FUNCTION: the permutation FUNCTION in the object NAME.
check() {
  local name=$1 func=$2 obj= o
  for o in "${objects[@]}"; do
    case "$o" in *"$name".cc.o | *"$name".o) obj=$o ;; esac
  done
  [ -n "$obj" ] || { echo "FAIL: no $name object among: ${objects[*]}" >&2; return 1; }
  "$OBJDUMP" -d -C --no-show-raw-insn "$obj" | awk -v want="$func" '
  function fail(msg) { print "FAIL: " msg > "/dev/stderr"; bad = 1 }
  function hex(s,   n, i) {
    n = 0
    for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return n
  }
  /^[0-9a-f]+ <.*>:$/ {
    fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn)
    in_perm = (fn == want || index(fn, want "(") == 1 || index(fn, "::" want "(") > 0)
    if (in_perm) found = 1
    next
  }
  /^ +[0-9a-f]+:\t/ {
    line = $0
    split(line, f, "\t")
    addr = f[1]; gsub(/[ :]/, "", addr)
    insn = f[2]
    op = insn; sub(/ .*/, "", op)
    args = insn; sub(/^[^ ]+ +/, "", args)
    if (!in_perm) next
    if (op ~ /^(vpextr|vextractps|vmovmsk|vpmovmskb|vptest|vtestp|kmov|kortest|ktest|vpcmp|vcmp|vucomis|vcomis|vcvt.*2si|vpmov.*2m)/ ||
        (op ~ /^vmov[dq]$/ && args ~ /%[xyz]mm[0-9]+,%[a-wz]/) || args ~ /%k[0-7]/)
      fail(fn ": vector data reaches a general register or the flags: " insn)
    if (op ~ /^vprolq/) rol = 1
    if (op ~ /^vpternlogq/) tern = 1
    if (op ~ /^call/ || (op ~ /^jmp/ && args ~ /\*/)) fail(fn ": call or indirect jump: " insn)
    if (op ~ /^j/ && op !~ /^jmp/) {
      target = args; sub(/ .*/, "", target)
      if (hex(target) >= hex(addr)) fail(fn ": forward conditional jump: " insn)
      if (++cond > 1) fail(fn ": more than one conditional jump: " insn)
    }
  }
  END {
    if (!found) fail("no function " want)
    else if (!rol || !tern) fail(want " has no vprolq or no vpternlogq")
    exit bad
  }' || return 1
  echo "ok: $func in $obj"
}

objects=("$@")
status=0
check fips202x4_avx512 keccak_f1600_x4_avx512 || status=1
check fips202x8_avx512 keccak_f1600_x8_avx512 || status=1
exit $status
