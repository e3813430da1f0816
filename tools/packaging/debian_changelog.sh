#!/usr/bin/env bash
# debian_changelog.sh CHANGELOG.md PACKAGE VERSION MAINTAINER OUT - writes the
# Debian change log entry of VERSION from its section of CHANGELOG.md (the
# one change log): every bullet becomes an entry, the section's date the
# entry's date. Fails when CHANGELOG.md has no section for VERSION.
set -euo pipefail
MD=$1 PACKAGE=$2 VERSION=$3 MAINTAINER=$4 OUT=$5

heading=$(grep -m1 -E "^## \[${VERSION//./\\.}\] - [0-9]{4}-[0-9]{2}-[0-9]{2}$" "$MD") \
  || { echo "$MD: no '## [$VERSION] - YYYY-MM-DD' section" >&2; exit 1; }
date=$(LC_ALL=C date -u -R -d "${heading##* - } 12:00:00")

{
  echo "$PACKAGE ($VERSION) unstable; urgency=medium"
  echo
  # The bullets of the section (up to the next release heading), wrapped to
  # the 80 columns Debian's tools expect.
  awk -v h="$heading" '$0 == h {on = 1; next} on && /^## / {exit} on' "$MD" |
    sed -n 's/^- //p' | sed 's/`//g' |
    while IFS= read -r bullet; do
      fold -s -w 74 <<<"$bullet" | sed -e 's/ *$//' -e '1s/^/  * /' -e '2,$s/^/    /'
    done
  echo
  echo " -- $MAINTAINER  $date"
} >"$OUT"
