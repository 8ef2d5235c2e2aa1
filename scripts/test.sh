#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test, then builds the fuzz targets with clang and runs each one
# briefly.  Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
jobs=$(nproc)

build="$top/build-test"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESMUND_SANITIZE=ON
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 120 --repeat until-pass:3)

fuzz="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKESMUND_SANITIZE=ON -DKESMUND_FUZZ=ON -DKESMUND_TESTS=OFF
cmake --build "$fuzz" -j"$jobs" --target fuzz_all
(cd "$fuzz" && ctest --output-on-failure -j"$jobs" --timeout 120)

# ---- ThreadSanitizer: the network libraries' threaded tests (label tsan) ----
tsan="$top/build-tsan"
cmake -S "$top" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESMUND_TSAN=ON -DKESMUND_FUZZ=OFF
cmake --build "$tsan" -j"$jobs"
(cd "$tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest -L tsan --output-on-failure -j"$jobs" --timeout 120)
