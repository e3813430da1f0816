#!/usr/bin/env bash
# avx512_static_check.sh OBJDUMP [--kernels] OBJECT... - what can be read off
# the machine code of the AVX-512 code that handles secrets, which valgrind
# cannot run.
#
# Without --kernels: the four-way keccak_f1600_x4_avx512 (in the object among
# OBJECT... whose name ends in fips202x4_avx512.cc.o) and the eight-way
# keccak_f1600_x8_avx512 (in fips202x8_avx512.cc.o). In each:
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
#
# With --kernels: the Kyber binomial sampler of kernels_avx512.cc (cbd) and
# the Dilithium transforms and products of avx512.cc (ntt_avx512,
# invntt_avx512, pointwise_avx512, pointwise_acc_avx512,
# pointwise_acc_rows_avx512 and every instance and clone of
# pointwise_acc_of), which take secret polynomials. In each function so
# named:
#  - no vector data reaches a general register or the flags, as above; mask
#    registers may be loaded from general registers or memory (the lanes a
#    blend takes are constants there) and used as write masks, but none is
#    computed from vectors (compares, tests, vpmov*2m, vfpclass), read into
#    a general register or tested;
#  - no call and no indirect jump (direct jumps, tail jumps into another
#    checked function and loop branches are allowed: their flags can only
#    come from general registers, which hold no vector data);
#  - it works on 512-bit registers.
# What this cannot see: a secret loaded from memory straight into a general
# register. The kernels' sources load polynomials into vectors only.
set -euo pipefail
OBJDUMP=$1
shift

# check NAME FUNCTION MODE: the function FUNCTION (for MODE kernel, every
# function of that name, template instances and clones included) in the
# object NAME, under the rules of MODE (perm or kernel).
check() {
  local name=$1 func=$2 mode=$3 obj= o
  for o in "${objects[@]}"; do
    case "$o" in *"$name".cc.o | *"$name".o) obj=$o ;; esac
  done
  [ -n "$obj" ] || { echo "FAIL: no $name object among: ${objects[*]}" >&2; return 1; }
  "$OBJDUMP" -d -C --no-show-raw-insn "$obj" | awk -v want="$func" -v mode="$mode" '
  function fail(msg) { print "FAIL: " msg > "/dev/stderr"; bad = 1 }
  function hex(s,   n, i) {
    n = 0
    for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return n
  }
  /^[0-9a-f]+ <.*>:$/ {
    fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn)
    in_perm = (fn == want || index(fn, want "(") == 1 || index(fn, "::" want "(") > 0 ||
               (mode == "kernel" && index(fn, "::" want "<") > 0))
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
    if (op ~ /^(vpextr|vextractps|vmovmsk|vpmovmskb|vptest|vtestp|kortest|ktest|vpcmp|vcmp|vucomis|vcomis|vcvt.*2si|vpmov.*2m|vfpclass)/ ||
        (op ~ /^vmov[dq]$/ && args ~ /%[xyz]mm[0-9]+,%[a-wz]/))
      fail(fn ": vector data reaches a general register or the flags: " insn)
    if (mode == "perm" && args ~ /%k[0-7]/)
      fail(fn ": a mask register: " insn)
    # A mask register may be written only from a general register, memory or
    # another mask, and never read into a general register.
    if (mode == "kernel" && op ~ /^kmov/ && args ~ /%k[0-7],[^%]*%[a-wz]/)
      fail(fn ": a mask reaches a general register: " insn)
    if (mode == "kernel" && op !~ /^k/ && args ~ /,%k[0-7]$/)
      fail(fn ": a mask computed from vectors: " insn)
    if (op ~ /^vprolq/) rol = 1
    if (op ~ /^vpternlogq/) tern = 1
    if (args ~ /%zmm/) wide = 1
    if (op ~ /^call/ || (op ~ /^jmp/ && args ~ /^\*/)) fail(fn ": call or indirect jump: " insn)
    if (mode == "perm" && op ~ /^j/ && op !~ /^jmp/) {
      target = args; sub(/ .*/, "", target)
      if (hex(target) >= hex(addr)) fail(fn ": forward conditional jump: " insn)
      if (++cond > 1) fail(fn ": more than one conditional jump: " insn)
    }
  }
  END {
    if (!found) fail("no function " want)
    else if (mode == "perm" && (!rol || !tern)) fail(want " has no vprolq or no vpternlogq")
    else if (mode == "kernel" && !wide) fail(want " has no 512-bit register")
    exit bad
  }' || return 1
  echo "ok: $func in $obj"
}

kernels=0
if [ "${1:-}" = --kernels ]; then
  kernels=1
  shift
fi
objects=("$@")
status=0
if [ $kernels = 1 ]; then
  check kernels_avx512 cbd kernel || status=1
  for f in ntt_avx512 invntt_avx512 pointwise_avx512 pointwise_acc_avx512 \
    pointwise_acc_rows_avx512 pointwise_acc_of; do
    check avx512 "$f" kernel || status=1
  done
else
  check fips202x4_avx512 keccak_f1600_x4_avx512 perm || status=1
  check fips202x8_avx512 keccak_f1600_x8_avx512 perm || status=1
fi
exit $status
