#!/usr/bin/env bash
# memcheck_suite.sh BUILD_DIR [CTEST_ARGS...] - the test suite of a plain
# (sanitizer-free) build under valgrind's memcheck: every test program, and
# every program the tests start (zyn, the transcript program) except the
# system's own tools, must run without an invalid read or write, without a
# use of an undefined value and without a lost block. Extra arguments go to
# ctest, e.g. -R '^KyberKem' for a subset.
#
# Left out: the tests labelled valgrind (they run valgrind themselves: the
# constant-time check and the fault-injection sweeps under memcheck), those
# labelled faults (the fault-injection sweeps, whose interposer valgrind would
# replace; their memcheck twins are the ones labelled valgrind), and the
# frame's Allocation tests, whose calloc replacement valgrind replaces in turn.
# memcheck.supp next to this script silences what comes from the way a test
# looks at memory (see there).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CTEST_ARGS...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
valgrind=$(command -v valgrind) || { echo "valgrind is not installed" >&2; exit 2; }
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
opts=(--error-exitcode=97 --leak-check=full --errors-for-leak-kinds=definite,indirect
      --show-leak-kinds=definite,indirect --num-callers=40
      --trace-children=yes "--trace-children-skip=/usr/bin/*,/bin/*,/usr/sbin/*,/sbin/*"
      "--suppressions=$(cd "$(dirname "$0")" && pwd)/memcheck.supp")
cd "$build"
rm -f Testing/Temporary/MemoryChecker.*.log
set +e
# ctest -T memcheck wraps each test command in the memory checker; the
# options are given here, so no dashboard configuration file is needed (ctest
# says it cannot find one and carries on).
ctest -T memcheck --overwrite "MemoryCheckCommand=$valgrind" \
  --overwrite "MemoryCheckCommandOptions=${opts[*]}" \
  -LE 'valgrind|faults' -E '^Allocation\.' --timeout 1800 -j "$jobs" --output-on-failure "$@" 2>&1 |
  grep -v 'DartConfiguration.tcl'
rc=${PIPESTATUS[0]}
set -e
# A defect that did not fail its test (none should) is listed here too.
if grep -qs -E '^==[0-9]+== (Invalid|Conditional|Use of|Mismatched|Syscall param|Source and destination)|definitely lost: [1-9]|indirectly lost: [1-9]' \
     Testing/Temporary/MemoryChecker.*.log; then
  echo "memcheck: defects reported, see $build/Testing/Temporary/MemoryChecker.*.log" >&2
  rc=1
fi
exit "$rc"
