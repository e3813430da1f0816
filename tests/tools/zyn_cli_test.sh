#!/usr/bin/env bash
# zyn_cli_test.sh ZYN SECTION - runs zyn as a user would and checks what it
# prints, what it writes and what it leaves alone.
set -euo pipefail

ZYN=$1
SECTION=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zyn_cli_test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

fail() { echo "FAIL: $*" >&2; exit 1; }

# expect_fail CODE PATTERN CMD...: CMD exits with CODE and prints exactly one
# line on stderr that matches the extended regular expression PATTERN.
expect_fail() {
  local code=$1 pattern=$2 rc=0
  shift 2
  "$@" >"$WORK/.out" 2>"$WORK/.err" || rc=$?
  [ "$rc" -eq "$code" ] || fail "'$*' exited $rc, expected $code; stderr: $(cat "$WORK/.err")"
  [ "$(wc -l <"$WORK/.err")" -eq 1 ] || fail "'$*' printed $(wc -l <"$WORK/.err") lines on stderr: $(cat "$WORK/.err")"
  grep -Eq -- "$pattern" "$WORK/.err" || fail "'$*' stderr '$(cat "$WORK/.err")' does not match '$pattern'"
}

# flip FILE OFFSET [MASK]: flips bits of one byte (MASK, 1 by default), so
# the file always changes.
flip() {
  local b
  b=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  [ -n "$b" ] || fail "flip: $1 has no byte at $2"
  # shellcheck disable=SC2059
  printf "$(printf '\\%03o' $((b ^ ${3:-1})))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# flip_to FILE OFFSET VALUE: flips the bits of one byte that differ from
# VALUE, so the byte becomes VALUE (a byte that already holds it stays; the
# callers check that the file as a whole changed).
flip_to() {
  local b
  b=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  [ -n "$b" ] || fail "flip_to: $1 has no byte at $2"
  [ $((b ^ $3)) -eq 0 ] || flip "$1" "$2" $((b ^ $3))
}

# Runs a table of bad cases, one a line: EXIT | STDERR-PATTERN | FILES THAT
# MUST STAY AS THEY ARE | FILES THAT MUST NOT EXIST | COMMAND (zyn's
# arguments, split by the shell). Each case prints one line on stderr,
# changes none of the kept files and leaves no temporary file.
run_cases() {
  local line code pattern keep absent args before f
  while IFS= read -r line; do
    case "$line" in '' | '#'*) continue ;; esac
    IFS='|' read -r code pattern keep absent args <<<"$line"
    code=$(echo $code); keep=$(echo $keep); absent=$(echo $absent)
    pattern=$(echo "$pattern" | sed 's/^ *//; s/ *$//')
    before=$( [ -z "$keep" ] || sha256sum $keep)
    # shellcheck disable=SC2086
    eval "set -- $args"
    expect_fail "$code" "$pattern" "$ZYN" "$@"
    [ "$( [ -z "$keep" ] || sha256sum $keep)" = "$before" ] || fail "'$args' changed one of: $keep"
    for f in $absent; do [ ! -e "$f" ] || fail "'$args' left $f"; done
    no_leftovers
  done
}

size_of() { stat -c %s "$1"; }
mode_of() { stat -c %a "$1"; }
# No temporary file of an interrupted write is left in the directory.
no_leftovers() {
  if ls -A | grep -q 'zyn-'; then fail "temporary files left: $(ls -A | grep zyn-)"; fi
}

case "$SECTION" in
usage)
  mkdir u && cd u  # usage errors must leave this directory empty
  expect_fail 2 '^usage: zyn' "$ZYN"
  expect_fail 2 "unknown command 'frobnicate'" "$ZYN" frobnicate
  for cmd in info digest hmac hkdf kem sign argon2 selftest speed demo doctor; do
    "$ZYN" "$cmd" --help >"$WORK/help.txt" || fail "zyn $cmd --help failed"
    grep -q "^usage: zyn $cmd" "$WORK/help.txt" || fail "zyn $cmd --help: $(head -1 "$WORK/help.txt")"
  done
  grep -q 'usage: zyn kem keygen' <<<"$("$ZYN" kem keygen --help)" || fail "kem keygen --help"
  grep -q 'Commands:' <<<"$("$ZYN" --help)" || fail "zyn --help"
  "$ZYN" --version | grep -Eq '^zyn [0-9]+\.[0-9]+\.[0-9]+ \(libjvop8nuvs [0-9.]+\)$' || fail "zyn --version"
  grep -q -- '--version' <<<"$("$ZYN" --help)" || fail "zyn --help does not name --version"
  grep -q -- '-m, --mode' <<<"$("$ZYN" sign --help)" || fail "zyn sign --help does not name -m"
  expect_fail 2 "unknown option '--bogus'.*zyn kem keygen --help" "$ZYN" kem keygen --bogus
  expect_fail 2 "unknown subcommand 'mint'" "$ZYN" kem mint
  expect_fail 2 'kem: missing subcommand keygen\|encap\|decap' "$ZYN" kem
  expect_fail 2 'argon2: missing subcommand hash\|verify' "$ZYN" argon2
  expect_fail 2 '-k 5 is out of range \(2 \.\.\. 4\)' "$ZYN" kem keygen -k 5 -o x
  expect_fail 2 '--mode wants a whole number' "$ZYN" sign keygen --mode two -o x
  expect_fail 2 'option .-o. needs a value' "$ZYN" sign keygen -o
  expect_fail 2 '-o NAME is required' "$ZYN" kem keygen
  expect_fail 2 "unknown digest algorithm 'nosuch'" "$ZYN" digest -a nosuch
  expect_fail 2 'not hex text' "$ZYN" hmac -k 0g
  expect_fail 2 "unknown group 'gpu'" "$ZYN" speed gpu
  expect_fail 2 "^zyn: speed: --time wants a number from 0 to 600, not '-1'$" "$ZYN" speed --time -1
  [ -z "$(ls -A)" ] || fail "usage errors left files: $(ls -A)"
  ;;

digest)
  printf 'abc' >abc
  head -c 100000 /dev/urandom >random.bin
  : >empty
  printf 'x' >'back\slash'
  for alg in sha256 sha512 sha1; do
    "$ZYN" digest -a $alg abc random.bin empty 'back\slash' >zyn.txt
    ${alg}sum abc random.bin empty 'back\slash' >ref.txt
    cmp -s zyn.txt ref.txt || fail "$alg: $(diff zyn.txt ref.txt)"
    "$ZYN" digest -a $alg <random.bin >zyn.txt
    ${alg}sum <random.bin >ref.txt
    cmp -s zyn.txt ref.txt || fail "$alg stdin: $(diff zyn.txt ref.txt)"
  done
  # The default is SHA-256, and '-' is standard input among files.
  "$ZYN" digest abc - <random.bin >zyn.txt
  sha256sum abc - <random.bin >ref.txt
  cmp -s zyn.txt ref.txt || fail "default / '-': $(diff zyn.txt ref.txt)"
  [ "$("$ZYN" digest -a sha3-256 abc)" = "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532  abc" ] \
    || fail "sha3-256 of abc"
  # A missing file is reported on stderr; the other files are still done.
  rc=0
  "$ZYN" digest abc missing empty >zyn.txt 2>err.txt || rc=$?
  [ $rc -eq 1 ] || fail "missing file: exit $rc"
  grep -q '^zyn: missing: No such file or directory$' err.txt || fail "missing file: $(cat err.txt)"
  [ "$(wc -l <zyn.txt)" -eq 2 ] || fail "missing file: $(cat zyn.txt)"
  ;;

hmac)
  printf 'Hi There' >data
  # RFC 4231 test case 1.
  [ "$("$ZYN" hmac -a sha256 -k 0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b data)" = \
    "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7  data" ] || fail "hmac rfc4231"
  printf 'Jefe' >key
  printf 'what do ya want for nothing?' | "$ZYN" hmac -a sha512 --key-file key >out.txt
  grep -q '^164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737  -$' out.txt \
    || fail "hmac sha512 rfc4231 case 2: $(cat out.txt)"
  expect_fail 2 'give -k or --key-file, not both' "$ZYN" hmac -k 00 --key-file key data
  expect_fail 2 '-k HEX or --key-file FILE is required' "$ZYN" hmac data
  ;;

hkdf)
  # RFC 5869 test case 1, then case 3 (empty salt and info).
  [ "$("$ZYN" hkdf --ikm 0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b --salt 000102030405060708090a0b0c \
        --info f0f1f2f3f4f5f6f7f8f9 -l 42)" = \
    "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865" ] || fail "hkdf case 1"
  [ "$("$ZYN" hkdf -a sha256 --ikm 0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b -l 42)" = \
    "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8" ] || fail "hkdf case 3"
  "$ZYN" hkdf --ikm 0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b -l 42 -o okm.bin
  [ "$(size_of okm.bin)" -eq 42 ] && [ "$(mode_of okm.bin)" = 600 ] || fail "hkdf -o"
  expect_fail 1 'okm.bin: already exists \(use --force to overwrite\)' \
    "$ZYN" hkdf --ikm 00 -l 16 -o okm.bin
  [ "$(size_of okm.bin)" -eq 42 ] || fail "hkdf overwrote okm.bin"
  expect_fail 2 '-l 8161 is out of range \(1 \.\.\. 8160\)$' "$ZYN" hkdf --ikm 00 -l 8161
  expect_fail 2 '-l 0 is out of range \(1 \.\.\. 16320\)$' "$ZYN" hkdf -a sha512 --ikm 00 -l 0
  "$ZYN" hkdf --ikm 00 -l 8160 >/dev/null || fail "hkdf 255 blocks"
  ;;

kem)
  for k in 2 3 4; do
    "$ZYN" kem keygen -k $k -o key$k >/dev/null
    [ "$(mode_of key$k)" = 600 ] || fail "k=$k secret key mode $(mode_of key$k)"
    [ "$(size_of key$k.pub)" -eq $((352 * k + 32)) ] || fail "k=$k pk size"
    [ "$(size_of key$k)" -eq $((768 * k + 96)) ] || fail "k=$k sk size"
    "$ZYN" kem encap -p key$k.pub -o ct$k --secret ss$k.enc
    [ "$(size_of ct$k)" -eq $((352 * k + 96)) ] || fail "k=$k ct size"
    [ "$(mode_of ss$k.enc)" = 600 ] && [ "$(size_of ss$k.enc)" -eq 32 ] || fail "k=$k shared secret file"
    "$ZYN" kem decap -s key$k ct$k -o ss$k.dec
    cmp -s ss$k.enc ss$k.dec || fail "k=$k shared secrets differ"
    # Hex on stdout when no file is named; the size decides k, -k must agree.
    hex=$("$ZYN" kem decap -k $k -s key$k ct$k)
    [ "$hex" = "$(od -An -tx1 -v ss$k.enc | tr -d ' \n')" ] || fail "k=$k decap hex"
    hex=$("$ZYN" kem encap -p key$k.pub -o ct$k.b)
    [ "$hex" = "$("$ZYN" kem decap -s key$k ct$k.b)" ] || fail "k=$k encap hex"
  done
  no_leftovers
  ;;

sign)
  head -c 5000 /dev/urandom >msg
  for mode in 0 1 2 3; do
    "$ZYN" sign keygen --mode $mode -o id$mode >/dev/null
    [ "$(mode_of id$mode)" = 600 ] || fail "mode $mode secret key mode"
    "$ZYN" sign sign -s id$mode -o msg.$mode.signed msg
    "$ZYN" sign verify -p id$mode.pub -o msg.$mode.out msg.$mode.signed >note.txt
    grep -q "^msg.$mode.signed: signature OK (mode $mode" note.txt || fail "mode $mode note: $(cat note.txt)"
    cmp -s msg msg.$mode.out || fail "mode $mode message differs"
    # Signing is deterministic: the same key and message give the same bytes.
    "$ZYN" sign sign -s id$mode -o - msg | cmp -s - msg.$mode.signed || fail "mode $mode not deterministic"
  done
  # Default output name, stdin, stdout, an empty message.
  "$ZYN" sign sign -s id2 msg
  [ -f msg.signed ] || fail "default output name"
  printf '' | "$ZYN" sign sign -s id1 >empty.signed
  [ "$(size_of empty.signed)" -eq 2044 ] || fail "empty message: $(size_of empty.signed)"
  "$ZYN" sign verify -p id1.pub -o - empty.signed 2>note.txt | cmp -s - /dev/null || fail "empty message"
  grep -q 'signature OK' note.txt || fail "note on stderr when the message goes to stdout"
  no_leftovers
  ;;

argon2)
  # The reference vector: argon2i, t=2, m=65536, p=1, "password"/"somesalt".
  ref='$argon2i$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$wWKIMhR9lyDFvRz9YTZweHKfbftvj+qf+YFY4NeBbtA'
  out=$(printf 'password\n' | "$ZYN" argon2 hash --type i -t 2 -m 65536 -p 1 --salt 736f6d6573616c74)
  [ "$out" = "$ref" ] || fail "argon2i reference vector: $out"
  printf 'password' | "$ZYN" argon2 hash --type i -t 2 -m 65536 -p 1 --salt 736f6d6573616c74 --raw |
    grep -q '^c1628832147d9720c5bd1cfd61367078729f6dfb6f8fea9ff98158e0d7816ed0$' || fail "argon2 --raw"
  [ "$(printf 'password\n' | "$ZYN" argon2 verify "$ref")" = OK ] || fail "argon2 verify"
  expect_fail 1 'password does not match' sh -c "printf 'passwort\n' | '$ZYN' argon2 verify '$ref'"
  # Random salt, default Argon2id, cheap costs; then verify from a file.
  printf 's3cret' >pw
  enc=$("$ZYN" argon2 hash -t 1 -m 64 -p 2 --password-file pw)
  case "$enc" in '$argon2id$v=19$m=64,t=1,p=2$'*) ;; *) fail "argon2id encoded: $enc" ;; esac
  "$ZYN" argon2 verify --password-file pw "$enc" >/dev/null || fail "argon2id verify"
  expect_fail 1 'not an encoded Argon2 hash' "$ZYN" argon2 verify --password-file pw 'plain'
  expect_fail 1 '^zyn: argon2 verify: ' "$ZYN" argon2 verify --password-file pw '$argon2id$v=19$garbage'
  expect_fail 2 'less than 8 KiB per lane' "$ZYN" argon2 hash -m 8 -p 2 --password-file pw
  expect_fail 2 'salt must be at least 8 bytes' "$ZYN" argon2 hash --salt 0011 --password-file pw
  ;;

badinput)
  "$ZYN" kem keygen -k 3 -o kem >/dev/null
  "$ZYN" sign keygen --mode 2 -o dil >/dev/null
  head -c 3000 /dev/urandom >msg
  "$ZYN" sign sign -s dil -o msg.signed msg
  "$ZYN" kem encap -p kem.pub -o ct --secret ss
  sums=$(sha256sum kem kem.pub dil dil.pub msg.signed ct ss)
  unchanged() { [ "$(sha256sum kem kem.pub dil dil.pub msg.signed ct ss)" = "$sums" ] || fail "an existing file changed"; }

  # No overwrite without --force, for either file of a key pair.
  expect_fail 1 '^zyn: kem: already exists \(use --force to overwrite\)$' "$ZYN" kem keygen -o kem
  rm -f other.pub; cp kem.pub other.pub
  expect_fail 1 '^zyn: other.pub: already exists' "$ZYN" kem keygen -o other
  [ ! -e other ] || fail "keygen wrote the secret key although the public key was refused"
  rm other.pub
  expect_fail 1 '^zyn: ct: already exists' "$ZYN" kem encap -p kem.pub -o ct
  expect_fail 1 '^zyn: msg.signed: already exists' "$ZYN" sign sign -s dil msg
  unchanged
  # --force replaces (on copies, so the sums above still hold).
  cp dil.pub copy.pub; cp dil copy
  "$ZYN" sign keygen --mode 0 -o copy --force >/dev/null
  [ "$(size_of copy.pub)" -eq 896 ] && [ "$(mode_of copy)" = 600 ] || fail "--force keygen"

  # Wrong sizes name the file and what was expected.
  head -c 1087 kem.pub >short.pub
  expect_fail 1 '^zyn: short.pub: wrong size 1087 bytes; expected a Kyber public key of 736 \(k=2\), 1088 \(k=3\) or 1440 \(k=4\) bytes$' \
    "$ZYN" kem encap -p short.pub -o ct2
  [ ! -e ct2 ] || fail "encap wrote a ciphertext for a bad key"
  expect_fail 1 '^zyn: kem.pub: wrong size 1088 bytes; a Kyber public key with k=2 has 736 bytes$' \
    "$ZYN" kem encap -k 2 -p kem.pub -o ct2
  expect_fail 1 '^zyn: dil: wrong size 3504 bytes; expected a Kyber secret key of' "$ZYN" kem decap -s dil ct
  expect_fail 1 '^zyn: kem: wrong size 2400 bytes; expected a Dilithium secret key of 2096 \(mode=0\), 2800 \(mode=1\), 3504 \(mode=2\) or 3856 \(mode=3\) bytes$' \
    "$ZYN" sign sign -s kem -o x.signed msg
  expect_fail 1 '^zyn: dil.pub: wrong size 1472 bytes; a Dilithium public key with mode=1 has 1184 bytes$' \
    "$ZYN" sign verify --mode 1 -p dil.pub msg.signed
  head -c 1151 ct >ct.short
  expect_fail 1 '^zyn: ct.short: wrong size 1151 bytes; a Kyber ciphertext with k=3 has 1152 bytes$' \
    "$ZYN" kem decap -s kem ct.short -o ss2
  head -c 2700 msg.signed >sm.short
  expect_fail 1 '^zyn: sm.short: too short for a Dilithium signed message of mode 2: 2700 bytes, expected at least 2701' \
    "$ZYN" sign verify -p dil.pub -o m.out sm.short
  expect_fail 1 '^zyn: missing.pub: cannot open: No such file or directory$' "$ZYN" kem encap -p missing.pub -o ct2

  # Damaged secret keys are recognised before use. The bits flipped here
  # make values out of range for any key (a field of 0xffff is above q, a
  # nibble of 15 above 2 eta), so the damage is certain and always a change.
  cp kem kem.bad; flip_to kem.bad 10 255; flip_to kem.bad 11 255
  ! cmp -s kem kem.bad || fail "kem.bad is unchanged"
  expect_fail 1 '^zyn: kem.bad: corrupted Kyber secret key \(k=3\): coefficient' "$ZYN" kem decap -s kem.bad ct -o ss2
  cp kem kem.bad2; flip kem.bad2 $((416 * 3 + 5))
  expect_fail 1 '^zyn: kem.bad2: corrupted Kyber secret key \(k=3\): the stored SHA3-256 of its public key does not match$' \
    "$ZYN" kem decap -s kem.bad2 ct -o ss2
  cp dil dil.bad; flip_to dil.bad 200 255
  ! cmp -s dil dil.bad || fail "dil.bad is unchanged"
  expect_fail 1 '^zyn: dil.bad: corrupted Dilithium secret key \(mode 2\)' "$ZYN" sign sign -s dil.bad -o x.signed msg
  [ ! -e ss2 ] && [ ! -e x.signed ] || fail "output written for a damaged key"

  # An altered ciphertext fails the decapsulation check: exit 1, no output.
  cp ct ct.bad; flip ct.bad 100
  expect_fail 1 '^zyn: ct.bad: decapsulation check failed' "$ZYN" kem decap -s kem ct.bad -o ss2
  [ ! -e ss2 ] || fail "decap wrote a shared secret for an altered ciphertext"
  # A ciphertext made for another key fails the same way.
  "$ZYN" kem keygen -o kem.other >/dev/null
  "$ZYN" kem encap -p kem.other.pub -o ct.other >/dev/null
  expect_fail 1 'decapsulation check failed' "$ZYN" kem decap -s kem ct.other -o ss2

  # Failed verification: exit 1, the message is not written, an existing
  # output file (given with --force) is left as it was.
  cp msg.signed sm.bad; flip sm.bad 3000
  printf 'keep me' >m.out
  expect_fail 1 '^zyn: sm.bad: signature verification failed' "$ZYN" sign verify -p dil.pub -o m.out --force sm.bad
  [ "$(cat m.out)" = 'keep me' ] || fail "verification failure touched m.out"
  head -c 1500 /dev/zero >zeros.signed
  expect_fail 1 '^zyn: zeros.signed: signature verification failed' "$ZYN" sign verify -p copy.pub --mode 0 -o m2.out zeros.signed
  "$ZYN" sign keygen --mode 2 -o dil.other >/dev/null
  expect_fail 1 'signature verification failed' "$ZYN" sign verify -p dil.other.pub -o m2.out msg.signed
  [ ! -e m2.out ] || fail "verification failure wrote a message"
  unchanged
  no_leftovers
  ;;

speed)
  "$ZYN" speed --json --time 0.001 >speed.json
  if command -v python3 >/dev/null 2>&1; then
    python3 - speed.json <<'PY' || fail "speed --json: $(head -c 300 speed.json)"
import json, sys
d = json.load(open(sys.argv[1]))
groups = {r["group"] for r in d["results"]}
assert groups == {"digest", "aes-gcm", "kyber", "dilithium", "argon2"}, groups
assert sum(r["group"] == "kyber" for r in d["results"]) == 9
assert sum(r["group"] == "dilithium" for r in d["results"]) == 12
assert all(r["ops_per_sec"] > 0 and r["runs"] >= 1 for r in d["results"])
# Every figure comes from several timed repetitions after a warm-up.
assert d["repetitions"] >= 3
assert all(r["runs"] >= d["repetitions"] and r["warmup_runs"] >= 1 for r in d["results"])
assert all(r["ops_per_sec_min"] <= r["ops_per_sec_median"] <= r["ops_per_sec_max"] for r in d["results"])
assert all(r["ops_per_sec_stddev"] >= 0 for r in d["results"])
PY
  else
    head -c 1 speed.json | grep -q '{' && tail -c 3 speed.json | grep -q '}' || fail "speed --json"
  fi
  "$ZYN" speed --time 0 kyber >speed.txt 2>progress.txt
  [ "$(wc -l <speed.txt)" -eq 10 ] || fail "speed kyber table: $(cat speed.txt)"
  [ ! -s progress.txt ] || fail "progress line written although stderr is not a terminal"
  ;;

info)
  "$ZYN" info >info.txt
  grep -Eq '^library +libjvop8nuvs 8\.7\.20' info.txt || fail "info: $(cat info.txt)"
  grep -Eq '^core library +secondary library \(slot 0\), .*/N/nuv/nuvlib/libnuvlib085.so$' info.txt || fail "info core: $(cat info.txt)"
  grep -Eq '^extension table +15 functions$' info.txt || fail "info table: $(cat info.txt)"
  grep -Eq '^ +argon2_encodedlen$' info.txt || fail "info names"
  "$ZYN" info --fips >info.txt
  grep -Eq '^core library +primary library \(slot 1\), .*/C/nuv/nuvlib/libnuvlib084.so$' info.txt || fail "info --fips: $(cat info.txt)"
  # Only the secondary library allowed: approved mode falls back to it.
  VOP_NUV_ACTIVE_LIBS=2 "$ZYN" info --fips >info.txt
  grep -q 'secondary library' info.txt || fail "VOP_NUV_ACTIVE_LIBS=2: $(cat info.txt)"
  rc=0; "$ZYN" info --dir "$WORK/nowhere" >info.txt 2>&1 || rc=$?
  [ $rc -eq 1 ] && grep -q '^attach  *failed' info.txt || fail "info with an empty install dir: $rc $(cat info.txt)"
  # The libcrypto under the core library (value 8), and approved mode checked.
  "$ZYN" info >info.txt
  grep -Eq '^libcrypto +3\.[0-9]+\.[0-9]+ \(0x3[0-9a-f]{7}\), /.*libcrypto\.so' info.txt || fail "info libcrypto: $(cat info.txt)"
  "$ZYN" info --require-approved >info.txt || fail "info --require-approved with the primary library: $(cat info.txt)"
  grep -Eq '^approved in force +enforced by the primary core library$' info.txt || fail "info approved: $(cat info.txt)"
  rc=0; VOP_NUV_ACTIVE_LIBS=2 "$ZYN" info --require-approved >info.txt 2>err.txt || rc=$?
  [ $rc -eq 1 ] && grep -q '^zyn: info: approved mode is required but not enforced: VOP_NUV_ACTIVE_LIBS does not allow the primary core library' err.txt \
    || fail "info --require-approved after a fallback: $rc $(cat err.txt)"
  "$ZYN" info --json --fips >info.json
  python3 - info.json <<'PY' || fail "info --json: $(cat info.json)"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["attach"]["attached"] and d["core_library"]["role"] == "primary", d
assert d["approved_mode"] == {"requested": True, "enforced": True, "text": "enforced by the primary core library"}
assert d["libcrypto"]["version"].startswith("3."), d["libcrypto"]
assert len(d["extension_table"]) == 15
PY
  # The doctor on the staged tree, and on an empty install directory.
  "$ZYN" doctor >doctor.txt || fail "doctor: $(cat doctor.txt)"
  tail -1 doctor.txt | grep -Eq '^result: ok: the secondary core library is attached from /.*/N/nuv/nuvlib/libnuvlib085.so$' \
    || fail "doctor: $(tail -1 doctor.txt)"
  "$ZYN" doctor --json --require-approved >doctor.json || fail "doctor --json --require-approved: $(cat doctor.json)"
  python3 - doctor.json <<'PY' || fail "doctor --json: $(cat doctor.json)"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["ok"] and d["attach"]["role"] == "primary" and d["attach"]["approved_mode"]["enforced"], d
assert [c["role"] for c in d["core_libraries"]] == ["primary", "secondary"]
assert all(c["candidates"][0]["exists"] and c["chosen"] == 1 for c in d["core_libraries"])
assert set(d["settings"]) >= {"VOP_NUV_ACTIVE_LIBS", "NUV_IGNORE_FIPS", "NUV_DISABLE_AUTOPATH", "LD_LIBRARY_PATH"}
PY
  rc=0; "$ZYN" doctor --dir "$WORK/nowhere" >doctor.txt || rc=$?
  # (LD_LIBRARY_PATH, when set, adds candidates: "or at the other N ...")
  [ $rc -eq 1 ] && tail -1 doctor.txt | grep -Eq "^result: failed: no core library can be loaded: secondary: not installed: no file at $WORK/nowhere/N/nuv/nuvlib/libnuvlib085.so( or at the other [0-9]+ candidate paths)?; primary: not installed: no file at $WORK/nowhere/C/nuv/nuvlib/libnuvlib084.so" \
    || fail "doctor without core libraries: $rc $(tail -1 doctor.txt)"
  ;;

selftest)
  "$ZYN" selftest >selftest.txt || fail "selftest: $(cat selftest.txt)"
  grep -q '^selftest: all checks passed$' selftest.txt || fail "selftest: $(cat selftest.txt)"
  ! grep -q FAILED selftest.txt || fail "selftest: $(cat selftest.txt)"
  "$ZYN" selftest --json >selftest.json || fail "selftest --json: $(cat selftest.json)"
  python3 - selftest.json <<'PY' || fail "selftest --json: $(cat selftest.json)"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["ok"] and d["failed"] == 0 and len(d["checks"]) >= 10, d
assert all(c["ok"] and c["name"] and c["detail"] for c in d["checks"])
PY
  ;;

demo)
  "$ZYN" demo >demo.txt || fail "demo: $(cat demo.txt)"
  grep -Eq '^demo: all [0-9]+ steps passed$' demo.txt || fail "demo: $(cat demo.txt)"
  for step in ZYN_Init 'approved mode' ZYN_Attach digest HKDF AES-GCM ZYN_Cleanup 'Kyber k=2' 'Kyber k=4' \
      'Dilithium mode 0' 'Dilithium mode 3' Argon2; do
    grep -q "$step.* ok " demo.txt || fail "demo step '$step': $(cat demo.txt)"
  done
  ;;

cases)
  # Fixtures: raw, armored and protected keys, a message and its signatures.
  "$ZYN" kem keygen -o kem >/dev/null
  "$ZYN" kem keygen -o kem.other >/dev/null
  "$ZYN" sign keygen -o dil >/dev/null
  "$ZYN" sign keygen -o other >/dev/null
  printf 'right horse\n' >pw; printf 'wrong horse\n' >wrong.pw
  "$ZYN" sign keygen -o prot --passphrase-file pw --kdf-iterations 1 --kdf-memory 64 >/dev/null
  "$ZYN" kem keygen -o akem --armor >/dev/null
  head -c 3000 /dev/urandom >msg
  "$ZYN" sign sign -s dil msg
  "$ZYN" kem encap -p kem.other.pub -o ct.other --armor --secret ss.other
  "$ZYN" sign sign -s other --detached --armor -o other.sig msg
  mkdir dir; mkfifo fifo
  python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' sock
  # Damage that the format checks cannot see but the key pair check can:
  # rho (the public key's first bytes) and tr (SHAKE256 of the public key).
  cp dil rho.bad; cp dil.pub rho.bad.pub; flip rho.bad 5
  cp dil tr.bad; cp dil.pub tr.bad.pub; flip tr.bad $((64 + 3))
  # Damage past the first 32 bytes of tr: only the signature check sees it.
  cp dil tail.bad; cp dil.pub tail.bad.pub; flip tail.bad $((64 + 40))
  # A Kyber secret key whose stored hash of its public key is altered.
  cp kem hash.bad; flip hash.bad $((768 * 3 + 32 + 7))
  # An armored public key whose Key-Id header no longer fits.
  cp akem.pub id.bad.pub; begin='-----BEGIN JVOP KYBER PUBLIC KEY-----'
  flip id.bad.pub $((${#begin} + 1 + 9))
  # Sparse files one byte over the limit: refused from their size alone.
  truncate -s $((4294967296 - 2701 + 1)) huge.msg
  truncate -s $((4294967296 + 1)) huge.signed
  keep="kem kem.pub dil dil.pub prot prot.pub msg msg.signed"
  run_cases <<EOF
# exit | stderr | unchanged | absent | command
2 | kem encap: the ciphertext goes to standard output, so the shared secret needs --secret FILE$ | $keep | | kem encap -p kem.pub -o -
2 | -o and --secret cannot both be standard output | $keep | | kem encap -p kem.pub -o - --secret -
2 | kem keygen: -o NAME names two files | $keep | -.pub - | kem keygen -o -
2 | sign keygen: -o NAME names two files | $keep | -.pub - | sign keygen -o -
2 | kem decap: standard input \('-'\) can be read only once | $keep | | kem decap -s - -
2 | sign sign: standard input | $keep | -.signed | sign sign -s - -
2 | sign verify: standard input | $keep | | sign verify -p - -
2 | --passphrase or --passphrase-file, not both | $keep | new new.pub | sign keygen -o new --passphrase --passphrase-file pw
2 | go with --passphrase | $keep | new new.pub | kem keygen -o new --kdf-memory 64
2 | give the SIGNATURE file and the FILE | $keep | | sign verify -p dil.pub --detached msg.signed
1 | ^zyn: kem: already exists \(use --force to overwrite\)$ | $keep | | kem keygen -o kem
1 | ^zyn: dir: is a directory$ | $keep | | sign sign -s dil -o dir -f msg
1 | ^zyn: sock: is not a regular file \(not replaced, even with --force\)$ | $keep | | sign sign -s dil -o sock -f msg
1 | ^zyn: prot: wrong passphrase$ | $keep | x.signed | sign sign -s prot --passphrase-file wrong.pw -o x.signed msg
1 | ^zyn: prot: wrong passphrase$ | $keep | x.signed | sign sign -s prot --passphrase-file /dev/null -o x.signed msg
1 | ^zyn: rho.bad: secret key does not match its public key$ | $keep rho.bad | x.signed | sign sign -s rho.bad -o x.signed msg
1 | ^zyn: tr.bad: secret key does not match its public key$ | $keep tr.bad | x.signed | sign sign -s tr.bad -o x.signed msg
1 | ^zyn: dil: secret key does not match its public key$ | $keep | x.signed | sign sign -s dil -p other.pub -o x.signed msg
1 | ^zyn: tail.bad: signature check failed | $keep | x.signed x.sig | sign sign -s tail.bad -o x.signed msg
1 | ^zyn: tail.bad: signature check failed | $keep | x.signed x.sig | sign sign -s tail.bad --detached -o x.sig msg
1 | ^zyn: hash.bad: corrupted Kyber secret key \(k=3\): the stored SHA3-256 of its public key does not match$ | $keep | ss2 | kem decap -s hash.bad ct.other -o ss2
1 | ^zyn: ct.other: made for the key [0-9a-f]{16}, not for kem \(key [0-9a-f]{16}\)$ | $keep | ss2 | kem decap -s kem ct.other -o ss2
1 | ^zyn: other.sig: signed with the key [0-9a-f]{16}, not with dil.pub \(key [0-9a-f]{16}\)$ | $keep | | sign verify -p dil.pub --detached other.sig msg
1 | ^zyn: id.bad.pub: corrupted Kyber public key: its Key-Id | $keep | ct2 | kem encap -p id.bad.pub -o ct2
1 | ^zyn: akem.pub: not a Dilithium public key in text form: it is labelled | $keep | | sign verify -p akem.pub msg.signed
1 | ^zyn: huge.msg: larger than 4294964595 bytes$ | $keep | huge.msg.signed | sign sign -s dil huge.msg
1 | ^zyn: huge.signed: larger than 4294967296 bytes$ | $keep | m.out | sign verify -p dil.pub -o m.out huge.signed
1 | ^zyn: msg.signed: signature verification failed | $keep | | sign verify -p other.pub msg.signed
EOF
  [ -p fifo ] && [ -S sock ] && [ -d dir ] || fail "a special file was replaced"
  ;;

stdout)
  # Every command that writes to standard output fails on a full device,
  # with one message, and exits 1.
  "$ZYN" kem keygen -o kem >/dev/null
  "$ZYN" sign keygen -o dil >/dev/null
  "$ZYN" kem encap -p kem.pub -o ct --secret ss
  printf 'hello\n' >msg; printf 'pw\n' >pw
  "$ZYN" sign sign -s dil msg
  while IFS= read -r line; do
    rm -rf out; mkdir out
    eval "set -- $line"
    expect_fail 1 '^zyn: standard output: write error$' sh -c '"$@" >/dev/full' sh "$ZYN" "$@"
  done <<'EOF'
kem keygen -o out/k
sign keygen -o out/d
kem encap -p kem.pub -o out/ct
kem decap -s kem ct
hkdf --ikm 00 -l 16
argon2 hash -t 1 -m 64 -p 1 --password-file pw
argon2 hash -t 1 -m 64 -p 1 --salt 0011223344556677 --password-file pw
sign sign -s dil -o - msg
sign verify -p dil.pub msg.signed
sign verify -p dil.pub -o - msg.signed
sign verify -p dil.pub --json msg.signed
digest msg
info
selftest
--version
--help
kem --help
EOF
  # A closed pipe ends zyn quietly, by the signal, as it ends cat.
  head -c 4000000 /dev/zero >big
  set +e
  "$ZYN" sign sign -s dil --armor -o - big 2>err.txt | head -c 1 >/dev/null
  rc=${PIPESTATUS[0]}
  set -e
  [ "$rc" -eq 141 ] && [ ! -s err.txt ] || fail "closed pipe: exit $rc, stderr $(cat err.txt)"
  ;;

output)
  "$ZYN" sign keygen -o dil >/dev/null
  printf 'hello\n' >msg
  # Character devices and FIFOs are written into, never replaced.
  "$ZYN" sign sign -s dil -o /dev/null msg
  mkfifo fifo
  cat fifo >from.fifo &
  "$ZYN" sign sign -s dil -f -o fifo msg
  wait
  [ -p fifo ] && [ "$(size_of from.fifo)" -eq $((2701 + 6)) ] || fail "FIFO output"
  if [ "$(id -u)" = 0 ]; then
    mknod mynull c 1 3
    "$ZYN" sign sign -s dil -f -o ./mynull msg
    [ -c mynull ] || fail "--force replaced a character device"
  fi
  # A link to a regular file: refused without --force; with it the file
  # it points to is replaced and the link stays.
  printf 'old' >target; ln -s target link
  expect_fail 1 '^zyn: link: already exists' "$ZYN" sign sign -s dil -o link msg
  "$ZYN" sign sign -s dil -f -o link msg
  [ -L link ] && [ "$(size_of target)" -eq 2707 ] || fail "output through a link"
  # A write cut by the file size limit (SIGXFSZ) leaves no temporary file:
  # zyn removes it and ends by the signal.
  rc=$(bash -c 'ulimit -f 2; "$0" kem keygen -o cut >/dev/null 2>&1; echo $?' "$ZYN" 2>/dev/null)
  [ "$rc" -eq $((128 + $(kill -l XFSZ))) ] || fail "SIGXFSZ: exit $rc"
  [ ! -e cut ] && [ ! -e cut.pub ] || fail "SIGXFSZ left a key file"
  no_leftovers
  # A signal while the key pair waits for the directory lock (held here):
  # the temporary files go, nothing is put in place, the exit status is the
  # signal's.
  # (Job control on, so that the background zyn does not start with SIGINT
  # ignored, as a shell's asynchronous commands otherwise do.)
  set -m
  for sig in INT TERM HUP; do
    exec 9<.
    flock 9
    "$ZYN" kem keygen -o held >/dev/null 2>&1 &
    pid=$!
    until [ "$(ls -A | grep -c '^\.held.*\.zyn-')" -eq 2 ]; do
      kill -0 $pid 2>/dev/null || fail "SIG$sig: zyn ended before it waited for the lock"
      sleep 0.01
    done
    # The signal is pending before the lock is let go, so zyn meets it on
    # its way out of the wait, whichever comes first for it.
    kill -$sig $pid
    exec 9<&-
    rc=0; wait $pid || rc=$?
    [ $rc -eq $((128 + $(kill -l $sig))) ] || fail "SIG$sig: exit $rc"
    [ ! -e held ] && [ ! -e held.pub ] || fail "SIG$sig: a key file was placed"
    no_leftovers
  done
  set +m
  # Concurrent writers of one key pair with --force: whichever wins, the
  # two files in place belong together (the public key is a part of the
  # Kyber secret key).
  for round in $(seq "${ZYN_PAIR_ROUNDS:-8}"); do
    for w in 1 2 3 4 5 6; do "$ZYN" kem keygen -f -o pair >/dev/null & done
    wait
    tail -c +$((416 * 3 + 1)) pair | head -c 1088 >pair.embedded
    cmp -s pair.embedded pair.pub || fail "round $round: mixed pair"
  done
  no_leftovers
  ;;

armor)
  # Keys, ciphertexts and signatures as text; every reader takes raw and
  # armored files alike and tells them apart by their content.
  out=$("$ZYN" kem keygen -o ka --armor)
  id=${out##*key id }
  head -1 ka.pub | grep -qx -- '-----BEGIN JVOP KYBER PUBLIC KEY-----' || fail "armored pub"
  grep -qx "Key-Id: $id" ka.pub && grep -qx "Key-Id: $id" ka || fail "key id header"
  grep -qx -- '-----END JVOP KYBER SECRET KEY-----' ka || fail "armored secret key"
  [ "$(mode_of ka)" = 600 ] || fail "armored secret key mode"
  # The key id is the first 8 bytes of SHA3-256 of the raw public key.
  sed -n '/^$/,/^-----END/p' ka.pub | grep -v -- '-----' | base64 -d >ka.raw.pub
  [ "$(size_of ka.raw.pub)" -eq 1088 ] || fail "base64 body"
  [ "$("$ZYN" digest -a sha3-256 ka.raw.pub | cut -c1-16)" = "$id" ] || fail "key id value"
  "$ZYN" kem encap -p ka.pub -o ct.asc --armor --secret ss1
  "$ZYN" kem encap -p ka.raw.pub -o ct.raw --secret ss2
  "$ZYN" kem decap -s ka ct.asc -o ss1.dec
  "$ZYN" kem decap -s ka ct.raw -o ss2.dec
  cmp -s ss1 ss1.dec && cmp -s ss2 ss2.dec || fail "armored kem round trip"
  "$ZYN" sign keygen -m 1 -o da --armor >/dev/null
  printf 'text\n' >msg
  "$ZYN" sign sign -s da --armor -o msg.asc msg
  "$ZYN" sign sign -s da --detached --armor msg
  head -1 msg.sig | grep -qx -- '-----BEGIN JVOP DILITHIUM SIGNATURE-----' || fail "armored sig"
  "$ZYN" sign verify -p da.pub -o - msg.asc 2>/dev/null | cmp -s - msg || fail "armored verify"
  "$ZYN" sign verify -p da.pub --detached msg.sig msg >/dev/null || fail "armored detached"
  # CRLF line ends are read too.
  sed 's/$/\r/' da.pub >da.crlf.pub
  "$ZYN" sign verify -p da.crlf.pub --detached msg.sig msg >/dev/null || fail "CRLF armor"
  no_leftovers
  ;;

detached)
  "$ZYN" sign keygen -o d >/dev/null
  head -c 10000 /dev/urandom >file
  "$ZYN" sign sign -s d --detached file
  [ "$(size_of file.sig)" -eq 2701 ] || fail "FILE.sig size"
  # The detached signature is the signed message's first bytes.
  "$ZYN" sign sign -s d -o file.signed file
  head -c 2701 file.signed >field
  cmp -s file.sig field || fail "detached is not the signature field"
  "$ZYN" sign verify -p d.pub --detached file.sig file >note.txt
  grep -q '^file.sig: signature OK (mode 2' note.txt || fail "detached verify: $(cat note.txt)"
  "$ZYN" sign verify -p d.pub --detached --json file.sig - <file >v.json
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["valid"] is True and d["mode"] == 2 and len(d["key_id"]) == 16, d' v.json \
    || fail "verify --json: $(cat v.json)"
  cp file file.bad; flip file.bad 5000
  expect_fail 1 '^zyn: file.sig: signature verification failed' "$ZYN" sign verify -p d.pub --detached file.sig file.bad
  rc=0; "$ZYN" sign verify -p d.pub --detached --json file.sig file.bad >v.json 2>/dev/null || rc=$?
  [ $rc -eq 1 ] && python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["valid"] is False and "verification failed" in d["error"], d' v.json \
    || fail "verify --json of a bad signature: $rc $(cat v.json)"
  head -c 100 file >tiny.signed
  rc=0; "$ZYN" sign verify -p d.pub --json tiny.signed >v.json 2>/dev/null || rc=$?
  [ $rc -eq 1 ] && python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["valid"] is False and "too short" in d["error"], d' v.json \
    || fail "verify --json of a refused file: $rc $(cat v.json)"
  head -c 2700 file.sig >short.sig
  expect_fail 1 'wrong size 2700 bytes; a Dilithium signature of mode 2 has 2701' \
    "$ZYN" sign verify -p d.pub --detached short.sig file
  no_leftovers
  ;;

protect)
  printf 'correct horse\n' >pw
  "$ZYN" kem keygen -o k --passphrase-file pw --kdf-iterations 2 --kdf-memory 256 >/dev/null
  [ "$(size_of k)" -eq $((52 + 2400 + 16)) ] && [ "$(mode_of k)" = 600 ] || fail "protected size/mode"
  [ "$(head -c 7 k)" = JVOPSEC ] || fail "protected magic"
  # The Argon2 parameters are stored: t=2, m=256 KiB, p=1.
  [ "$(od -An -tx1 -j 12 -N 12 k | tr -d ' \n')" = 000000020000010000000001 ] || fail "stored parameters"
  "$ZYN" kem encap -p k.pub -o ct --secret ss
  "$ZYN" kem decap -s k --passphrase-file pw ct -o ss.dec
  cmp -s ss ss.dec || fail "protected decap"
  printf 'correct horse\n' | "$ZYN" kem decap -s k --passphrase-file - ct >/dev/null || fail "passphrase from stdin"
  printf 'Correct horse\n' >bad.pw
  expect_fail 1 '^zyn: k: wrong passphrase$' "$ZYN" kem decap -s k --passphrase-file bad.pw ct
  # Without a terminal and without --passphrase-file there is nobody to ask.
  expect_fail 1 '^zyn: no terminal to ask for the passphrase; use --passphrase-file FILE$' \
    setsid -w "$ZYN" kem decap -s k ct
  # Any altered byte of a protected key (parameters, salt, nonce, key or
  # tag) is a wrong passphrase or a refused header, never another key.
  for off in 13 30 45 60 2460; do
    cp k k.bad; flip k.bad $off
    rc=0; "$ZYN" kem decap -s k.bad --passphrase-file pw ct >/dev/null 2>err.txt || rc=$?
    [ $rc -eq 1 ] && grep -Eq 'wrong passphrase|out of bounds' err.txt || fail "altered byte $off: $rc $(cat err.txt)"
  done
  # Protected and armored together.
  "$ZYN" sign keygen -o d --armor --passphrase-file pw --kdf-iterations 1 --kdf-memory 64 >/dev/null
  grep -q '^Protection: passphrase' d || fail "armored protected key header"
  printf 'm' >m
  "$ZYN" sign sign -s d --passphrase-file pw m
  "$ZYN" sign verify -p d.pub m.signed >/dev/null || fail "protected signing key"
  # The prompt asks twice on the terminal, without echo.
  python3 - "$ZYN" <<'PY' || fail "passphrase prompt"
import os, pty, signal, sys
signal.alarm(300)  # a prompt that never comes fails the test instead of hanging it
zyn = sys.argv[1]
pid, fd = pty.fork()
if pid == 0:
    os.execv(zyn, [zyn, "sign", "keygen", "-o", "tty", "--passphrase",
                   "--kdf-iterations", "1", "--kdf-memory", "64"])
seen = b""
def until(text):
    global seen
    while text not in seen:
        chunk = os.read(fd, 1024)
        if not chunk:
            raise SystemExit("prompt not seen: %r" % seen)
        seen += chunk
until(b"Passphrase for tty: "); os.write(fd, b"s3cret\n")
until(b"Repeat the passphrase: "); os.write(fd, b"s3cret\n")
try:
    while True:
        chunk = os.read(fd, 1024)
        if not chunk:
            break
        seen += chunk
except OSError:
    pass
_, status = os.waitpid(pid, 0)
assert os.waitstatus_to_exitcode(status) == 0, seen
assert b"s3cret" not in seen, "the passphrase was echoed"
PY
  printf 's3cret\n' >tty.pw
  "$ZYN" sign sign -s tty --passphrase-file tty.pw m -o m2.signed || fail "key made at the prompt"
  # A reader asks once, on the terminal, when no --passphrase-file is given.
  python3 - "$ZYN" <<'PY' || fail "passphrase prompt of a reader"
import os, pty, signal, sys
signal.alarm(300)  # a prompt that never comes fails the test instead of hanging it
zyn = sys.argv[1]
pid, fd = pty.fork()
if pid == 0:
    os.execv(zyn, [zyn, "sign", "sign", "-s", "tty", "-o", "m3.signed", "m"])
seen = b""
while b"Passphrase for tty: " not in seen:
    chunk = os.read(fd, 1024)
    if not chunk:
        raise SystemExit("prompt not seen: %r" % seen)
    seen += chunk
os.write(fd, b"s3cret\n")
try:
    while os.read(fd, 1024):
        pass
except OSError:
    pass
_, status = os.waitpid(pid, 0)
assert os.waitstatus_to_exitcode(status) == 0, seen
PY
  cmp -s m2.signed m3.signed || fail "signature made after the prompt differs"
  no_leftovers
  ;;

terminal)
  # Raw bytes are not written to a terminal; text is.
  "$ZYN" sign keygen -o d >/dev/null
  "$ZYN" kem keygen -o k >/dev/null
  "$ZYN" kem encap -p k.pub -o ct >/dev/null
  printf 'm' >m
  on_tty() { script -qec "$1" /dev/null </dev/null; }
  for cmd in "sign sign -s d -o - m" "sign sign -s d m -o - --detached" "kem encap -p k.pub -o - --secret ss" \
             "hkdf --ikm 00 -l 8 -o -" "sign sign -s d -o /dev/tty m" "kem decap -s k ct -o /dev/stdout"; do
    rc=0; out=$(on_tty "'$ZYN' $cmd") || rc=$?
    [ $rc -eq 2 ] || fail "'$cmd' on a terminal: exit $rc"
    grep -q '^zyn: refusing to write binary data to a terminal; use -o FILE or --armor' <<<"$out" || fail "'$cmd': $out"
  done
  out=$(on_tty "'$ZYN' sign sign -s d -o - --armor m")
  grep -q 'BEGIN JVOP DILITHIUM SIGNED MESSAGE' <<<"$out" || fail "armor to a terminal: $out"
  [ ! -e ss ] || fail "a refused command wrote a file"
  # Progress lines only when stderr is a terminal (here: a large Argon2).
  printf 'pw' >pw
  out=$(on_tty "'$ZYN' argon2 hash -t 1 -m 262144 -p 1 --password-file pw")
  grep -q 'zyn: hashing with 256 MiB' <<<"$out" || fail "no progress line: $out"
  "$ZYN" argon2 hash -t 1 -m 262144 -p 1 --password-file pw 2>err.txt >/dev/null
  [ ! -s err.txt ] || fail "progress line although stderr is no terminal"
  ;;

nocore)
  # A tree with the library but without core libraries: zyn says so on
  # stderr before any key generation, and writes nothing.
  mkdir -p tree/bin tree/lib
  cp "$ZYN" tree/bin/zyn
  cp "$(dirname "$ZYN")/../lib/libjvop8nuvs.so"* tree/lib/
  Z=$WORK/tree/bin/zyn
  for cmd in "kem keygen -o k" "sign keygen -o d" "kem encap -p k.pub -o ct"; do
    rc=0; $Z $cmd >out.txt 2>err.txt || rc=$?
    [ $rc -eq 1 ] && [ ! -s out.txt ] || fail "'$cmd' without a core library: exit $rc, stdout $(cat out.txt)"
    grep -q '^zyn: cannot attach a core library: ' err.txt || fail "'$cmd': $(cat err.txt)"
  done
  [ ! -e k ] && [ ! -e d ] && [ ! -e ct ] || fail "files written without a core library"
  printf 'pw' >pw
  expect_fail 1 '^zyn: argon2 hash: a random salt needs a core library \(cannot attach a core library: .*\); give --salt HEX$' \
    "$Z" argon2 hash -t 1 -m 64 --password-file pw
  "$Z" argon2 hash -t 1 -m 64 --salt 0011223344556677 --password-file pw >/dev/null || fail "argon2 with a salt needs no core library"
  rc=0; "$Z" demo >out.txt 2>&1 || rc=$?
  [ $rc -eq 1 ] && ! grep -q 'Could not initialize' out.txt || fail "demo without a core library: $rc $(cat out.txt)"
  ;;

large)
  # The sign/verify round trip of a large file, 1 GiB unless ZYN_LARGE_BYTES
  # says otherwise; registered with -DZYN_LARGE_TESTS=ON, run with ctest -L large.
  ZYN_LARGE_BYTES=${ZYN_LARGE_BYTES:-1073741824}
  "$ZYN" sign keygen -o d >/dev/null
  truncate -s "$ZYN_LARGE_BYTES" big
  "$ZYN" sign sign -s d big
  [ "$(size_of big.signed)" -eq $((ZYN_LARGE_BYTES + 2701)) ] || fail "signed size"
  "$ZYN" sign verify -p d.pub big.signed >/dev/null || fail "large verify"
  "$ZYN" sign sign -s d --detached big
  "$ZYN" sign verify -p d.pub --detached big.sig big >/dev/null || fail "large detached verify"
  # From 256 MiB on, a progress line on a terminal, none elsewhere.
  if [ "$ZYN_LARGE_BYTES" -ge $((256 << 20)) ]; then
    out=$(script -qec "'$ZYN' digest big" /dev/null </dev/null)
    grep -q 'zyn: big: ' <<<"$out" || fail "no progress line: $out"
    "$ZYN" digest big 2>err.txt >/dev/null
    [ ! -s err.txt ] || fail "progress line although stderr is no terminal"
  fi
  no_leftovers
  ;;

*)
  fail "unknown section $SECTION"
  ;;
esac
echo "ok: $SECTION"
