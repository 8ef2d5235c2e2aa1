#!/usr/bin/env bash
# Repeatable gate of the network libraries' cost: the instructions that
# valgrind's callgrind counts for 10,000 round trips of 16 bytes through
# raw libuv (a), tv_ (b) and a dorvex RPC (d1), as ratios to (a).  Fails
# when a ratio exceeds its limit in callgrind_gate.txt (set from the first
# measurement with a 25 % margin).  Usage: callgrind_gate.sh BENCH_BINARY
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
count() {
  valgrind --tool=callgrind --callgrind-out-file="$out/$1.out" "$bin" --count="$1":10000 >/dev/null 2>&1
  awk '/^summary:/ {print $2}' "$out/$1.out"
}
a=$(count a)
status=0
while read -r name limit; do
  case "$name" in ''|\#*) continue ;; esac
  n=$(count "$name")
  ratio=$(awk -v n="$n" -v a="$a" 'BEGIN {printf "%.2f", n / a}')
  verdict=$(awk -v r="$ratio" -v l="$limit" 'BEGIN {print (r <= l) ? "ok" : "OVER"}')
  echo "$name/a: $ratio (limit $limit; $n / $a instructions) $verdict"
  [ "$verdict" = ok ] || status=1
done < "$here/callgrind_gate.txt"
exit $status
