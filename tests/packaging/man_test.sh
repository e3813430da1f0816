#!/usr/bin/env bash
# man_test.sh ZYN PAGE - zyn(1) renders without a warning from man and groff,
# and has a subsection for every command 'zyn --help' lists.
set -euo pipefail
ZYN=$1 PAGE=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -s "$PAGE" ] || fail "no manual page at $PAGE"

err=$(mktemp)
trap 'rm -f "$err"' EXIT
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$PAGE" 2>"$err" | col -b) || fail "man -l $PAGE failed: $(cat "$err")"
[ ! -s "$err" ] || fail "man -l $PAGE warns: $(cat "$err")"
grep -q '^NAME' <<<"$text" || fail "no NAME section"
grep -q '^SYNOPSIS\|^DESCRIPTION' <<<"$text" || fail "no synopsis or description"

commands=$("$ZYN" --help | awk '/^Commands:/ {on = 1; next} on && /^  [a-z]/ {print $1} on && /^$/ {exit}')
[ -n "$commands" ] || fail "zyn --help lists no commands"
n=0
for c in $commands; do
  grep -Eq "^ {3}zyn $c\$" <<<"$text" || fail "no subsection 'zyn $c' in the manual page"
  # The subsection carries the command's own usage line.
  help=$("$ZYN" "$c" --help)
  grep -q "usage: zyn $c" <<<"${help%%$'\n'*}" || continue
  grep -q "usage: zyn $c" <<<"$text" || fail "the usage of 'zyn $c' is not in the manual page"
  n=$((n + 1))
done
echo "ok: zyn(1) renders cleanly and covers $(wc -w <<<"$commands") commands"
