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
  "$ZYN" kem keygen --help | grep -q 'usage: zyn kem keygen' || fail "kem keygen --help"
  "$ZYN" --help | grep -q 'Commands:' || fail "zyn --help"
  "$ZYN" --version | grep -Eq '^zyn [0-9]+\.[0-9]+\.[0-9]+ \(libjvop8nuvs [0-9.]+\)$' || fail "zyn --version"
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
  expect_fail 2 'more than 255 blocks of 32 bytes' "$ZYN" hkdf --ikm 00 -l 8161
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

  # Damaged secret keys are recognised before use.
  cp kem kem.bad; printf '\377\377' | dd of=kem.bad bs=1 seek=10 conv=notrunc status=none
  expect_fail 1 '^zyn: kem.bad: corrupted Kyber secret key \(k=3\): coefficient' "$ZYN" kem decap -s kem.bad ct -o ss2
  cp kem kem.bad2; printf '\001' | dd of=kem.bad2 bs=1 seek=$((416 * 3 + 5)) conv=notrunc status=none
  expect_fail 1 '^zyn: kem.bad2: corrupted Kyber secret key \(k=3\): the stored SHA3-256 of its public key does not match$' \
    "$ZYN" kem decap -s kem.bad2 ct -o ss2
  cp dil dil.bad; printf '\377' | dd of=dil.bad bs=1 seek=200 conv=notrunc status=none
  expect_fail 1 '^zyn: dil.bad: corrupted Dilithium secret key \(mode 2\)' "$ZYN" sign sign -s dil.bad -o x.signed msg
  [ ! -e ss2 ] && [ ! -e x.signed ] || fail "output written for a damaged key"

  # An altered ciphertext fails the decapsulation check: exit 1, no output.
  cp ct ct.bad; printf '\125' | dd of=ct.bad bs=1 seek=100 conv=notrunc status=none
  expect_fail 1 '^zyn: ct.bad: decapsulation check failed' "$ZYN" kem decap -s kem ct.bad -o ss2
  [ ! -e ss2 ] || fail "decap wrote a shared secret for an altered ciphertext"
  # A ciphertext made for another key fails the same way.
  "$ZYN" kem keygen -o kem.other >/dev/null
  "$ZYN" kem encap -p kem.other.pub -o ct.other >/dev/null
  expect_fail 1 'decapsulation check failed' "$ZYN" kem decap -s kem ct.other -o ss2

  # Failed verification: exit 1, the message is not written, an existing
  # output file (given with --force) is left as it was.
  cp msg.signed sm.bad; printf '\001' | dd of=sm.bad bs=1 seek=3000 conv=notrunc status=none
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
  [ $rc -eq 1 ] && grep -q '^zyn: info: approved mode is required but not enforced: the handle fell back to the secondary' err.txt \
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
  rc=0; "$ZYN" doctor --dir "$WORK/nowhere" >doctor.txt || rc=$?
  [ $rc -eq 1 ] && [ "$(tail -1 doctor.txt)" = "result: failed: no core library can be loaded: secondary: not installed: no file at $WORK/nowhere/N/nuv/nuvlib/libnuvlib085.so; primary: not installed: no file at $WORK/nowhere/C/nuv/nuvlib/libnuvlib084.so" ] \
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

*)
  fail "unknown section $SECTION"
  ;;
esac
echo "ok: $SECTION"
