#!/usr/bin/env bash
# avx512_static_check_test.sh CC OBJDUMP - avx512_static_check.sh itself: it
# passes round loops of vprolq and vpternlogq and fails each way state data
# could steer a branch or an address, in either permutation, on small
# assembled ones.
set -euo pipefail
CC=$1
OBJDUMP=$2
CHECK=$(cd "$(dirname "$0")" && pwd)/avx512_static_check.sh
WORK=$(mktemp -d "${TMPDIR:-/tmp}/jvop_avx512_check.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# perm SYMBOL EXTRA: a small round loop named SYMBOL with EXTRA (';'-separated
# instructions) inside the loop.
perm() {
  echo '.text'
  echo ".globl $1"
  echo "$1:"
  echo '  mov $12, %eax'
  echo '1:'
  echo '  vprolq $1, %ymm1, %ymm2'
  echo '  vpternlogq $0xd2, %ymm3, %ymm2, %ymm1'
  echo "  ${2//;/$'\n'  }"
  echo '  dec %eax'
  echo '  jne 1b'
  echo '  ret'
  echo '2:'
  echo '  ret'
}

# objects DIR X4_EXTRA X8_EXTRA: the two permutation objects in DIR.
objects() {
  perm keccak_f1600_x4_avx512 "$2" >"$1/x4.s"
  perm keccak_f1600_x8_avx512 "$3" >"$1/x8.s"
  "$CC" -c "$1/x4.s" -o "$1/fips202x4_avx512.o"
  "$CC" -c "$1/x8.s" -o "$1/fips202x8_avx512.o"
}

# case: name, expected verdict, object given the extra instructions (x4 or
# x8), extra instructions inside its loop
while IFS='|' read -r name verdict where extra; do
  mkdir "$WORK/$name"
  if [ "$where" = x4 ]; then
    objects "$WORK/$name" "$extra" 'vpxor %ymm1, %ymm2, %ymm3'
  else
    objects "$WORK/$name" 'vpxor %ymm1, %ymm2, %ymm3' "$extra"
  fi
  if bash "$CHECK" "$OBJDUMP" "$WORK/$name/fips202x4_avx512.o" "$WORK/$name/fips202x8_avx512.o" \
    >"$WORK/$name.log" 2>&1; then
    got=pass
  else
    got=fail
  fi
  [ "$got" = "$verdict" ] || fail "$name: expected $verdict, got $got: $(cat "$WORK/$name.log")"
done <<'CASES'
round_loop|pass|x8|vpxor %ymm1, %ymm2, %ymm3
lane_to_register|fail|x8|vmovq %xmm1, %rcx
lane_to_register_x4|fail|x4|vmovq %xmm1, %rcx
extract|fail|x8|vpextrq $1, %xmm1, %rcx
compare_to_mask|fail|x8|vpcmpeqq %ymm1, %ymm2, %k1
vector_test|fail|x4|vptest %ymm1, %ymm2
forward_branch|fail|x8|test %ecx, %ecx;jne 2f
second_loop|fail|x4|3: dec %ecx;jne 3b
call|fail|x8|call memcpy
indirect_jump|fail|x8|jmp *%rcx
CASES

# The loop is kept but the three-input form is gone.
mkdir "$WORK/avx2_form"
cp "$WORK/round_loop/fips202x4_avx512.o" "$WORK/avx2_form/"
sed 's/vpternlogq .*/vpxor %ymm3, %ymm2, %ymm1/' "$WORK/round_loop/x8.s" >"$WORK/avx2_form/x8.s"
"$CC" -c "$WORK/avx2_form/x8.s" -o "$WORK/avx2_form/fips202x8_avx512.o"
if bash "$CHECK" "$OBJDUMP" "$WORK/avx2_form/fips202x4_avx512.o" \
  "$WORK/avx2_form/fips202x8_avx512.o" >/dev/null 2>&1; then
  fail "avx2_form: passed without vpternlogq"
fi
# Either object missing.
if bash "$CHECK" "$OBJDUMP" "$WORK/round_loop/fips202x4_avx512.o" >/dev/null 2>&1; then
  fail "missing eight-way object passed"
fi
if bash "$CHECK" "$OBJDUMP" "$WORK/round_loop/fips202x8_avx512.o" >/dev/null 2>&1; then
  fail "missing four-way object passed"
fi
echo ok
