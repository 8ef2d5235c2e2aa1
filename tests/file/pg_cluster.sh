#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the file-state table tests.
#   pg_cluster.sh start INFO_FILE   makes a cluster in a fresh directory
#                                   under /tmp (a short path: the server's
#                                   socket lives there), starts it on that
#                                   socket only and writes the directory
#                                   into INFO_FILE
#   pg_cluster.sh stop INFO_FILE    stops it and removes the directory
# The superuser is the panel's database user; the server never listens
# on TCP.  As root the server runs as the "postgres" user.
set -euo pipefail
cmd=$1
info=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "pg_cluster: no PostgreSQL server installed (scripts/deps.sh installs it)" >&2
  exit 1
fi
as_pg() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
case $cmd in
  start)
    dir=$(mktemp -d /tmp/kes_pg.XXXXXX)
    chmod 755 "$dir"
    [ "$(id -u)" = 0 ] && chown postgres "$dir"
    as_pg "$bin/initdb" -D "$dir/data" -U zvkpanel -A trust --no-sync >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    as_pg "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-k $dir -c listen_addresses= -p 5432 -c fsync=off -c max_connections=200" start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
    echo "$dir" >"$info"
    ;;
  stop)
    [ -f "$info" ] || exit 0
    dir=$(cat "$info")
    as_pg "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$dir" "$info"
    ;;
esac
