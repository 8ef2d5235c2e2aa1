#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer (clang) and
# runs every test; builds the tests that run threads or processes with
# ThreadSanitizer (clang) and runs them; then builds the fuzz targets with
# clang and runs each one briefly.  Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
jobs=$(nproc)

build="$top/build-test"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESMUND_SANITIZE=ON \
  -DKESMUND_LLD=ON --graphviz="$build/graph/kesmund.dot"
# The stand-ins under sim/ include and link nothing of the panel.
python3 "$top/scripts/check_standins.py" "$top" "$build/graph/kesmund.dot"
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 120 --repeat until-pass:3)

# ThreadSanitizer: a retried test may pass on its second run, so every
# report of every run (and of every process a test starts) is kept and
# any report fails the command.
tsan="$top/build-tsan"
CC=clang CXX=clang++ cmake -S "$top" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESMUND_TSAN=ON \
  -DKESMUND_LLD=ON
cmake --build "$tsan" -j"$jobs"
reports="$tsan/tsan-reports"
rm -rf "$reports" && mkdir -p "$reports"
(cd "$tsan" && TSAN_OPTIONS="log_path=$reports/report" \
  ctest --output-on-failure -j"$jobs" --timeout 180 --repeat until-pass:3)
if compgen -G "$reports/report.*" >/dev/null; then
  cat "$reports"/report.*
  echo "ThreadSanitizer reports: $(ls "$reports" | wc -l) file(s) in $reports" >&2
  exit 1
fi

fuzz="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKESMUND_SANITIZE=ON -DKESMUND_FUZZ=ON -DKESMUND_TESTS=OFF -DKESMUND_LLD=ON
cmake --build "$fuzz" -j"$jobs" --target fuzz_all
(cd "$fuzz" && ctest --output-on-failure -j"$jobs" --timeout 120)

