#!/usr/bin/env bash
# Builds kesmund in Release and runs it for unit 1 on the internal field
# clock, with every file under ./run of the checkout, until Ctrl-C.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESMUND_TESTS=OFF
cmake --build "$top/build-release" --target kesmund
mkdir -p "$top/run"
export KESMUND_ROOT="$top/run"
export KESMUND_NO_RT="${KESMUND_NO_RT:-0}"
echo "kesmund: files under $KESMUND_ROOT (file log: $KESMUND_ROOT/var/log/zvk/kesmund1.log)"
set +e
"$top/build-release/src/app/kesmund" -d fakevd 1
status=$?
echo "kesmund: exit status $status"
exit $(( status == 1 ? 0 : status ))
