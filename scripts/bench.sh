#!/usr/bin/env bash
# The panel with the stand-ins of its peers, in one tmux session
# "kesmund" (README "The bench"):
#   bash scripts/bench.sh        builds (as scripts/run.sh), starts the
#                                local database, the switcher stand-in
#                                (units 1 and 2), unit 1 of the panel on
#                                the internal field clock, the menu
#                                application and DCU stand-ins, and the
#                                module controller of line 0 (a crosspoint
#                                row, a transition module and the menu
#                                module), which takes presses typed into
#                                its pane; then attaches to the session
#   bash scripts/bench.sh stop   stops the panel (Ctrl-C: an orderly stop),
#                                the stand-ins and the database
# Files and the panel's file log are under ./run, as with scripts/run.sh;
# each stand-in's output is its pane (the switcher's without its "kfp:"
# lines: the keyframe polls write a few every field).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-release"
session=kesmund
# shellcheck source=run_db.sh
. "$top/scripts/run_db.sh"

if [ "${1:-}" = stop ]; then
  if tmux has-session -t "$session" 2>/dev/null; then
    panel=$(tmux show-environment -t "$session" KESMUND_BENCH_PANEL 2>/dev/null | cut -d= -f2)
    [ -n "$panel" ] && tmux send-keys -t "$panel" C-c
    for _ in $(seq 50); do
      pgrep -f "^$build/src/app/kesmund " >/dev/null || break
      sleep 0.2
    done
    tmux kill-session -t "$session"
  fi
  run_db_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  for data in "$top/run/pg/data" /var/tmp/kesmund-pg-"$(printf '%s' "$top/run" | md5sum | cut -c1-8)"/data; do
    [ -f "$data/PG_VERSION" ] && run_db_as_pg "$run_db_bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1 || true
  done
  echo "bench: stopped (the panel's file log: $top/run/var/log/zvk/kesmund1.log)"
  exit 0
fi

if tmux has-session -t "$session" 2>/dev/null; then
  echo "bench: a session \"$session\" runs already: tmux attach -t $session, or bash scripts/bench.sh stop" >&2
  exit 1
fi
bash "$top/scripts/deps.sh"
if [ ! -x "$build/src/app/kesmund" ]; then
  echo "bench: first build of the panel process and the stand-ins (Release; $(nproc) cores here): about 14"
  echo "       minutes on 2 cores, 7 on 4, 4 on 8 (README \"Two commands\")"
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESMUND_TESTS=OFF >/dev/null
cmake --build "$build" --target kesmund swr_sim kes-menu-sim kes-dcu-sim kes-panel-sim
mkdir -p "$top/run"
run_db_start "$top/run"

env="KESMUND_ROOT=$top/run KESMUND_NO_RT=${KESMUND_NO_RT:-0} PGHOST=$PGHOST PGPORT=$PGPORT"
sim="$build/sim"
# Each pane runs its program, then a shell, so that its last lines stay.
# The peers that connect to the panel try again each second until it
# listens (its threads start 2 s after it does).
pane() { printf '%s; exec bash' "$1"; }
again() { printf 'for i in $(seq 60); do %s && break; sleep 1; done' "$1"; }
tmux new-session -d -s "$session" -n bench -x 200 -y 50 \
  "$(pane "$sim/switcher/swr_sim --units 1,2 --panels 1 --seed | grep --line-buffered -v '^kfp: '")"
panel=$(tmux split-window -t "$session:bench" -v -P -F '#{pane_id}' \
  "$(pane "env $env $build/src/app/kesmund -d fakevd 1")")
tmux set-environment -t "$session" KESMUND_BENCH_PANEL "$panel"
tmux split-window -t "$session:bench" -v "$(pane "$(again "$sim/menu/kes-menu-sim -m menu -u 1")")"
tmux split-window -t "$session:bench" -v "$(pane "$(again "$sim/dcu/kes-dcu-sim -u 1")")"
ctl=$(tmux split-window -t "$session:bench" -v -P -F '#{pane_id}' \
  "$(pane "echo 'type P 0,22 and Enter: a press of the A-row button 6 of ME1'; \
    $(again "$sim/panel/kes-panel-sim -p 9911 -i -v 0:23,29,19")")")
tmux select-layout -t "$session:bench" tiled >/dev/null
tmux select-pane -t "$ctl"
echo "bench: tmux session \"$session\"; the panel's file log: $top/run/var/log/zvk/kesmund1.log"
echo "bench: stop everything with: bash scripts/bench.sh stop"
if [ -t 0 ] && [ -z "${TMUX:-}" ]; then exec tmux attach -t "$session"; fi
echo "bench: attach with: tmux attach -t $session"
