#!/usr/bin/env bash
# avx512_static_check_test.sh CC OBJDUMP - avx512_static_check.sh itself: it
# passes round loops of vprolq and vpternlogq and fails each way state data
# could steer a branch or an address, in either permutation, on small
# assembled ones; with --kernels, it passes loops under constant write masks
# and fails each way vector data could reach a branch or an address, in the
# Kyber sampler or any Dilithium kernel.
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
# With --kernels. kernel SYMBOL EXTRA: a small loop under a write mask loaded
# from a general register, with a forward branch on a counter, named SYMBOL,
# with EXTRA inside the loop.
kernel() {
  echo ".globl $1"
  echo "$1:"
  echo '  mov $0xaaaa, %eax'
  echo '  kmovw %eax, %k1'
  echo '  mov $16, %ecx'
  echo '1:'
  echo '  vpaddd (%rdi), %zmm1, %zmm2{%k1}'
  echo '  vmovdqu32 %zmm2, (%rdi)'
  echo "  ${2//;/$'\n'  }"
  echo '  add $64, %rdi'
  echo '  dec %ecx'
  echo '  jne 1b'
  echo '  test %edx, %edx'
  echo '  je 2f'
  echo '  vzeroupper'
  echo '2:'
  echo '  ret'
}

dilithium_kernels="ntt_avx512 invntt_avx512 pointwise_avx512 pointwise_acc_avx512
  pointwise_acc_rows_avx512 pointwise_acc_of"

# kernel_objects DIR WHERE EXTRA: the two objects in DIR, EXTRA in function
# WHERE only.
kernel_objects() {
  local f
  { echo '.text'; kernel cbd "$([ "$2" = cbd ] && echo "$3")"; } >"$1/k.s"
  {
    echo '.text'
    for f in $dilithium_kernels; do kernel "$f" "$([ "$2" = "$f" ] && echo "$3")"; done
  } >"$1/d.s"
  "$CC" -c "$1/k.s" -o "$1/kernels_avx512.o"
  "$CC" -c "$1/d.s" -o "$1/avx512.o"
}

# case: name, expected verdict, function given the extra instructions, extra
# instructions inside its loop
while IFS='|' read -r name verdict where extra; do
  mkdir "$WORK/k_$name"
  kernel_objects "$WORK/k_$name" "$where" "$extra"
  if bash "$CHECK" "$OBJDUMP" --kernels "$WORK/k_$name/kernels_avx512.o" "$WORK/k_$name/avx512.o" \
    >"$WORK/k_$name.log" 2>&1; then
    got=pass
  else
    got=fail
  fi
  [ "$got" = "$verdict" ] || fail "kernels $name: expected $verdict, got $got: $(cat "$WORK/k_$name.log")"
done <<'CASES'
masked_loop|pass|cbd|vpxord %zmm3, %zmm2, %zmm2
tail_jump|pass|pointwise_acc_avx512|jmp pointwise_acc_of
compare_to_mask|fail|cbd|vpcmpud $1, %zmm1, %zmm2, %k2
mask_to_register|fail|ntt_avx512|kmovw %k1, %eax
mask_test|fail|invntt_avx512|kortestw %k1, %k1
lane_to_register|fail|pointwise_avx512|vmovd %xmm2, %eax
move_mask|fail|pointwise_acc_rows_avx512|vpmovmskb %ymm2, %eax
vector_to_mask|fail|pointwise_acc_of|vpmovd2m %zmm2, %k2
call|fail|cbd|call memcpy
indirect_jump|fail|ntt_avx512|jmp *%rax
CASES

# A kernel on 256-bit registers only.
mkdir "$WORK/k_narrow"
kernel_objects "$WORK/k_narrow" none ''
sed 's/%zmm/%ymm/g; s/vmovdqu32/vmovdqu/' "$WORK/k_narrow/d.s" >"$WORK/k_narrow/d2.s"
"$CC" -c "$WORK/k_narrow/d2.s" -o "$WORK/k_narrow/avx512.o"
if bash "$CHECK" "$OBJDUMP" --kernels "$WORK/k_narrow/kernels_avx512.o" "$WORK/k_narrow/avx512.o" \
  >/dev/null 2>&1; then
  fail "kernels narrow: passed without a 512-bit register"
fi
# A kernel missing, or its object.
mkdir "$WORK/k_missing"
dilithium_kernels=${dilithium_kernels% pointwise_acc_of} kernel_objects "$WORK/k_missing" none ''
if bash "$CHECK" "$OBJDUMP" --kernels "$WORK/k_missing/kernels_avx512.o" "$WORK/k_missing/avx512.o" \
  >/dev/null 2>&1; then
  fail "kernels: passed with pointwise_acc_of missing"
fi
if bash "$CHECK" "$OBJDUMP" --kernels "$WORK/k_masked_loop/avx512.o" >/dev/null 2>&1; then
  fail "kernels: passed without the Kyber object"
fi
echo ok
