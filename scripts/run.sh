#!/usr/bin/env bash
# Builds kesmund in Release and runs it for unit 1 on the internal field
# clock, with every file under ./run of the checkout, until Ctrl-C.  The
# panel's local PostgreSQL database runs beside it (scripts/run_db.sh).
# The stand-ins of the panel's peers: scripts/bench.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
build="$top/build-release"
if [ ! -x "$build/src/app/kesmund" ]; then
  # From the CPU time of a measured build (GCC 12, no compiler cache, 26
  # CPU minutes); README "Two commands".
  echo "run: first build of the panel process (Release; $(nproc) cores here): about 13 minutes on 2 cores,"
  echo "     7 on 4, 4 on 8; later runs build only what changed"
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESMUND_TESTS=OFF >/dev/null
cmake --build "$build" --target kesmund
mkdir -p "$top/run"
# shellcheck source=run_db.sh
. "$top/scripts/run_db.sh"
trap run_db_stop EXIT
run_db_start "$top/run"
export KESMUND_ROOT="$top/run"
export KESMUND_NO_RT="${KESMUND_NO_RT:-0}"
echo "kesmund: files under $KESMUND_ROOT (file log: $KESMUND_ROOT/var/log/zvk/kesmund1.log)"
if [ "$KESMUND_NO_RT" = 0 ]; then
  echo "kesmund: the field threads run at real-time priority (SCHED_FIFO); KESMUND_NO_RT=1 turns that off"
fi
echo "kesmund: the threads start after 2 s; Ctrl-C stops the process"
set +e
"$build/src/app/kesmund" -d fakevd 1
status=$?
echo "kesmund: exit status $status (1 after an orderly stop: the unit id)"
exit $(( status == 1 ? 0 : status ))
