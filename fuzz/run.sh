#!/usr/bin/env bash
# run.sh - run every fuzz target for a bounded time.
#   fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
# A target fuzz_X starts from the corpus its seed maker fuzz_X_seeds writes
# (when there is one) and fails the run on the first crash, leak or sanitizer
# report.
set -euo pipefail
build=$1
secs=${2:-30}
status=0
for t in "$build"/fuzz/fuzz_*; do
  case "$t" in *_seeds) continue ;; esac
  [ -x "$t" ] || continue
  name=$(basename "$t")
  corpus="$build/fuzz/corpus-$name"
  mkdir -p "$corpus"
  if [ -x "${t}_seeds" ]; then "${t}_seeds" "$corpus" >/dev/null; fi
  echo "== $name for ${secs}s"
  if ! "$t" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/fuzz/$name-" \
        "$corpus" > "$build/fuzz/$name.log" 2>&1; then
    tail -40 "$build/fuzz/$name.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units' "$build/fuzz/$name.log" || true
  fi
done
exit $status
