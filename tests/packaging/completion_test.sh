#!/usr/bin/env bash
# completion_test.sh ZYN COMPLETION - sources the bash completion and asks it
# for the completions of partial command lines, as bash would on <TAB>.
set -uo pipefail
ZYN=$(realpath "$1") COMPLETION=$(realpath "$2")
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=/dev/null
source "$COMPLETION" || fail "cannot source $COMPLETION"
complete -p zyn >/dev/null 2>&1 || fail "no completion registered for zyn"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zyn_completion.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/keys.d"
touch "$WORK/key" "$WORK/key.pub" "$WORK/message.txt"
cd "$WORK" || exit 1

# complete LINE - the completions of LINE (the last word is being typed; a
# trailing blank starts a new word), one per line, sorted.
complete_line() {
  local line=$1
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$ZYN
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line COMP_POINT=${#line}
  COMPREPLY=()
  _zyn
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

# expect LINE WORD... - the completions of LINE are exactly the WORDs.
expect() {
  local line=$1; shift
  local got want
  got=$(complete_line "$line")
  want=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
  [ "$got" = "$want" ] || fail "'$line<TAB>' gave [$(tr '\n' ' ' <<<"$got")], expected [$*]"
}

# contains LINE WORD... - the completions of LINE include every WORD.
contains() {
  local line=$1; shift
  local got w
  got=$(complete_line "$line")
  for w in "$@"; do
    grep -qxF -- "$w" <<<"$got" || fail "'$line<TAB>' gave [$(tr '\n' ' ' <<<"$got")], missing $w"
  done
}

# Every command zyn lists completes from the empty word.
commands=$("$ZYN" --help | awk '/^Commands:/ {on = 1; next} on && /^  [a-z]/ {print $1} on && /^$/ {exit}')
# shellcheck disable=SC2086
contains "zyn " $commands --help --version
# shellcheck disable=SC2046
expect "zyn s" $(grep '^s' <<<"$commands")
contains "zyn s" selftest sign speed
expect "zyn ke" kem
expect "zyn kem " decap encap keygen
expect "zyn sign v" verify
contains "zyn kem encap --" --pubkey --out --secret --force --rank
contains "zyn digest -" -a --algorithm
# File arguments, after options that take a file and in positional places.
expect "zyn kem encap -p ke" key key.pub keys.d
expect "zyn sign sign -s key.p" key.pub
expect "zyn digest mess" message.txt
expect "zyn info --dir ke" keys.d
# An option taking a value that is not a file completes nothing.
expect "zyn kem keygen -k "
expect "zyn nosuchcommand -"
echo "ok: completion of commands, subcommands, options and files"
