#!/usr/bin/env bash
# avx512_static_check_test.sh CC OBJDUMP - avx512_static_check.sh itself: it
# passes a round loop of vprolq and vpternlogq and fails each way state data
# could steer a branch or an address, on small assembled permutations.
set -euo pipefail
CC=$1
OBJDUMP=$2
CHECK=$(cd "$(dirname "$0")" && pwd)/avx512_static_check.sh
WORK=$(mktemp -d "${TMPDIR:-/tmp}/jvop_avx512_check.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# case: name, expected verdict, extra instructions inside the loop (';'-separated)
while IFS='|' read -r name verdict extra; do
  mkdir "$WORK/$name"
  {
    echo '.text'
    echo '.globl keccak_f1600_x4_avx512'
    echo 'keccak_f1600_x4_avx512:'
    echo '  mov $12, %eax'
    echo '1:'
    echo '  vprolq $1, %ymm1, %ymm2'
    echo '  vpternlogq $0xd2, %ymm3, %ymm2, %ymm1'
    echo "  ${extra//;/$'\n'  }"
    echo '  dec %eax'
    echo '  jne 1b'
    echo '  ret'
    echo '2:'
    echo '  ret'
  } >"$WORK/$name/k.s"
  "$CC" -c "$WORK/$name/k.s" -o "$WORK/$name/fips202x4_avx512.o"
  if bash "$CHECK" "$OBJDUMP" "$WORK/$name/fips202x4_avx512.o" >"$WORK/$name.log" 2>&1; then
    got=pass
  else
    got=fail
  fi
  [ "$got" = "$verdict" ] || fail "$name: expected $verdict, got $got: $(cat "$WORK/$name.log")"
done <<'CASES'
round_loop|pass|vpxor %ymm1, %ymm2, %ymm3
lane_to_register|fail|vmovq %xmm1, %rcx
extract|fail|vpextrq $1, %xmm1, %rcx
compare_to_mask|fail|vpcmpeqq %ymm1, %ymm2, %k1
vector_test|fail|vptest %ymm1, %ymm2
forward_branch|fail|test %ecx, %ecx;jne 2f
second_loop|fail|3: dec %ecx;jne 3b
call|fail|call memcpy
indirect_jump|fail|jmp *%rcx
CASES

# The loop is kept but the three-input form is gone.
sed 's/vpternlogq .*/vpxor %ymm3, %ymm2, %ymm1/' "$WORK/round_loop/k.s" >"$WORK/avx2_form.s"
mkdir "$WORK/avx2_form"
"$CC" -c "$WORK/avx2_form.s" -o "$WORK/avx2_form/fips202x4_avx512.o"
if bash "$CHECK" "$OBJDUMP" "$WORK/avx2_form/fips202x4_avx512.o" >/dev/null 2>&1; then
  fail "avx2_form: passed without vpternlogq"
fi
# No object of that name at all.
if bash "$CHECK" "$OBJDUMP" "$WORK/avx2_form.s" >/dev/null 2>&1; then fail "missing object passed"; fi
echo ok
