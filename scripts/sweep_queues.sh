#!/usr/bin/env bash
# Removes the System V message queues that test processes left behind.
# A test or panel process under test takes its queue keys from
# 100000000 + (pid % 1000000) * 2000 + n, n below 2000 (tests/testutil.h,
# KESMUND_KEY_BASE); a queue in that range whose process is gone (no live
# pid with that remainder) is removed.  Queues of running tests, of this
# or of another run on the machine, stay.  Without this a machine that
# runs the tests again and again gathers the queues (about 700 a run)
# until the system's limit (kernel.msgmni) refuses new ones.
set -uo pipefail
command -v ipcs >/dev/null && command -v ipcrm >/dev/null || exit 0
pid_max=$(cat /proc/sys/kernel/pid_max 2>/dev/null || echo 4194304)
removed=0
while read -r key id; do
  k=$((key))
  if [ "$k" -lt 100000000 ] || [ "$k" -ge 2100000000 ]; then continue; fi
  r=$(((k - 100000000) / 2000))
  alive=0
  for ((p = r; p <= pid_max; p += 1000000)); do
    if [ "$p" -gt 0 ] && [ -d "/proc/$p" ]; then
      alive=1
      break
    fi
  done
  if [ "$alive" -eq 0 ] && ipcrm -q "$id" 2>/dev/null; then removed=$((removed + 1)); fi
done < <(ipcs -q | awk '$1 ~ /^0x/ { print $1, $2 }')
if [ "$removed" -gt 0 ]; then echo "message queues left by earlier test processes removed: $removed" >&2; fi
exit 0
