#!/usr/bin/env bash
# zyn_man.sh ZYN OUT - writes zyn(1) to OUT with help2man: the synopsis and
# command list from 'zyn --help', then one subsection per command with that
# command's own --help text, so that the page says what the program says.
# HELP2MAN (default help2man) and ZYN_VERSION (default: from zyn --version)
# come from the environment.
set -euo pipefail
ZYN=$1 OUT=$2
HELP2MAN=${HELP2MAN:-help2man}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zyn_man.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# The commands are the indented first words under "Commands:" in zyn --help.
commands() { "$ZYN" --help | awk '/^Commands:/ {on = 1; next} on && /^  [a-z]/ {print $1} on && /^$/ {exit}'; }

# Text shown as is: roff escapes, and no line may start a request.
roff_literal() { sed -e 's/\\/\\e/g' -e 's/^\([.'"'"']\)/\\\&\1/' -e 's/-/\\-/g'; }

{
  echo "[COMMANDS]"
  for c in $(commands); do
    echo ".SS \"zyn $c\""
    echo ".nf"
    "$ZYN" "$c" --help | roff_literal
    echo ".fi"
  done
  cat <<'ROFF'
[SEE ALSO]
docs/zyn.md (the commands and file formats), docs/hosts.md (writing a
host, the environment variables the library reads) in the source tree.
ROFF
} >"$WORK/zyn.h2m"

# help2man takes the synopsis from a line starting "Usage:"; zyn writes it
# in lower case, as its error messages do.
cat >"$WORK/zyn" <<WRAPPER
#!/bin/sh
"$ZYN" "\$@" | sed '1s/^usage:/Usage:/'
WRAPPER
chmod +x "$WORK/zyn"

version=${ZYN_VERSION:-$("$ZYN" --version | awk 'NR == 1 {print $2}')}
"$HELP2MAN" --no-info --no-discard-stderr --section=1 \
  --name="command-line host of the libjvop8nuvs crypto library" \
  --version-string="$version" --include="$WORK/zyn.h2m" --output="$OUT" "$WORK/zyn"
