#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer (clang),
# checks that the stand-ins share nothing with the panel and that the
# libraries depend one way, and runs every test and every fuzz target
# (4 s each) in that tree; meanwhile builds the test programs that run
# threads or processes with ThreadSanitizer (clang), and runs them last.
# Exits non-zero on any failure.  See README "Tests".
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
# Message queues that earlier runs' test processes left behind.
bash "$top/scripts/sweep_queues.sh"
cores=$(nproc)
# The tests spend most of their time waiting on the field clock (a test
# takes about a seventh of a core while it runs), so ctest runs two per
# core (three per core made whole-process tests miss their time limits
# on a loaded machine).  The whole-process tests share the machine's 21
# port windows and wait for a free one as their time limits allow (a
# minute at least): 24 at once at most.
# A unit test program runs one process per suite, a whole-process
# program one per case (README "Tests"); --timeout is the limit of a
# test that sets none of its own.
jobs=$((cores * 2))
if [ "$jobs" -gt 24 ]; then jobs=24; fi
# The cases of tests/e2e/test_e2e (each a whole panel process with its
# stand-ins, on a port window) run in 4 lanes (tests/e2e/CMakeLists.txt),
# whatever the cores, so that a run's cases hold at most 4 of
# the machine's 21 port windows and a second run on the machine still
# finds some (README "Tests").

# The compiler cache serves every file a change did not touch in this
# checkout; paths below it are hashed relative to it and the build folder
# is not hashed, but the precompiled headers hold their build folder's
# absolute path, so a fresh clone elsewhere hits only the files that use
# none (docs/testing.md).
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
configure() {
  local dir=$1
  shift
  CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESMUND_LLD=ON \
    "${launcher[@]}" "$@"
}

# The tests' temporary roots go to a memory file system when it has room:
# the setup store syncs its files on every write, and on a disk shared
# with builds each sync waits for it (a test process of the setup store
# took twice as long on /tmp).
tmproot=
if [ -d /dev/shm ] && [ -w /dev/shm ] &&
  [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt 1048576 ]; then
  tmproot=$(mktemp -d /dev/shm/kestest.XXXXXX)
  export TMPDIR=$tmproot
fi

# Each phase's wall-clock seconds, printed at the end (README "Tests").
phases=()
t0=$(date +%s)
phase() {
  local now
  now=$(date +%s)
  phases+=("$(printf '%-46s %5d s' "$1" $((now - t0)))")
  t0=$now
}
# Every test that passed only on a retry (--repeat until-pass), from the
# logs ctest writes of every try: the ASan tree's, kept before the fuzz
# targets' run writes over it, and the TSan tree's.
retried() {
  local label=$1 log=$2
  # Only a log of this run (a run that stopped early leaves older ones).
  [ -f "$log" ] && [ "$(stat -c %Y "$log")" -ge "$started" ] || return 0
  awk -v label="$label" '/^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); name = $0 }
       /^Test Failed\.$/ { failed[name] = 1 }
       /^Test Passed\.$/ { if (name in failed) print "  " label ": " name }' "$log"
}
report() {
  local rc=$?
  printf '%s\n' "${phases[@]}" >&2
  local again
  again=$(retried AddressSanitizer "$top/build-test/asan-tests.log"
    retried ThreadSanitizer "$top/build-tsan/Testing/Temporary/LastTest.log")
  if [ -n "$again" ]; then
    printf 'Tests that passed only on a retry:\n%s\n' "$again" >&2
  else
    echo "Tests that passed only on a retry: none" >&2
  fi
  if [ -n "$tmproot" ]; then rm -rf "$tmproot"; fi
  bash "$top/scripts/sweep_queues.sh"
  return $rc
}
started=$(date +%s)
trap report EXIT

# One tree for the tests and the fuzz targets: the libraries are compiled
# once, with the fuzzers' coverage, and the fuzz targets run as tests.
build="$top/build-test"
configure "$build" -DKESMUND_SANITIZE=ON -DKESMUND_FUZZ=ON --graphviz="$build/graph/kesmund.dot"
# The stand-ins under sim/ include and link nothing of the panel, and the
# libraries under src/ depend one way.
python3 "$top/scripts/check_standins.py" "$top" "$build/graph/kesmund.dot"
python3 "$top/scripts/check_layers.py" "$top" "$build/graph/kesmund.dot"
phase "configure and checks"
cmake --build "$build" -j"$cores"
phase "build: AddressSanitizer tree"

# While the tests wait on the field clock, the ThreadSanitizer tree is
# built on the cores they leave, at a lower priority, so that a test gets
# the processor when it wakes (not the lowest: on a machine shared with
# other builds the tree's test discovery must stay within its minute).
# Its output goes to a file, shown when the tests are done.
tsan="$top/build-tsan"
configure "$tsan" -DKESMUND_TSAN=ON >/dev/null
nice -n 5 cmake --build "$tsan" -j"$cores" >"$tsan/build.log" 2>&1 &
tsan_build=$!
tests_rc=0
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 120 \
  --repeat until-pass:3 -LE fuzz) || tests_rc=$?
cp "$build/Testing/Temporary/LastTest.log" "$build/asan-tests.log" 2>/dev/null || true
phase "tests: AddressSanitizer (TSan tree building)"
build_rc=0
wait "$tsan_build" || build_rc=$?
cat "$tsan/build.log"
phase "build: rest of the ThreadSanitizer tree"
if [ "$tests_rc" -ne 0 ]; then exit "$tests_rc"; fi
if [ "$build_rc" -ne 0 ]; then exit "$build_rc"; fi

# The fuzz targets run beside the ThreadSanitizer tests, at the lowest
# priority: the tests mostly wait on the field clock, and a fuzz target
# (a core busy for its 4 s) takes what they leave; a test that wakes gets
# the processor.  What a fuzz target finds is never retried.  Its output
# goes to a file, shown when the tests are done.  A target runs 4 s of
# its own clock but, at that priority on a machine busy with other work,
# may wait minutes for a processor: its time limit allows for that.
fuzz_log="$build/fuzz.log"
(cd "$build" && nice -n 19 ctest --output-on-failure -j"$cores" --timeout 900 -L fuzz) >"$fuzz_log" 2>&1 &
fuzz_run=$!

# ThreadSanitizer: a retried test may pass on its second run, so every
# report of every run (and of every process a test starts) is kept and
# any report fails the command.
tsan_rc=0
reports="$tsan/tsan-reports"
rm -rf "$reports" && mkdir -p "$reports"
(cd "$tsan" && TSAN_OPTIONS="log_path=$reports/report" \
  ctest --output-on-failure -j"$jobs" --timeout 180 --repeat until-pass:3) || tsan_rc=$?
phase "tests: ThreadSanitizer (fuzz targets beside)"
fuzz_rc=0
wait "$fuzz_run" || fuzz_rc=$?
cat "$fuzz_log"
phase "fuzz targets (the rest)"
# A file that holds no report (a symbolizer that could not be read on a
# loaded machine) is shown but does not fail the command.
if compgen -G "$reports/report.*" >/dev/null; then
  cat "$reports"/report.*
  real=$(grep -l "WARNING: ThreadSanitizer:" "$reports"/report.* | wc -l || true)
  echo "ThreadSanitizer reports: $real of $(ls "$reports" | wc -l) file(s) in $reports" >&2
  [ "$real" -eq 0 ] || exit 1
fi
if [ "$tsan_rc" -ne 0 ]; then exit "$tsan_rc"; fi
exit "$fuzz_rc"
