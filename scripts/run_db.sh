# The panel's local PostgreSQL database for the run commands (sourced by
# scripts/run.sh and scripts/bench.sh; the tests start their own).
#   run_db_start DIR   makes the cluster DIR/pg on its first call (database
#                      "zvk", user "zvkpanel", the tables the panel reads),
#                      starts it on a Unix socket under /tmp only (a short
#                      path: a socket path has at most 107 bytes) and
#                      exports PGHOST and PGPORT, through which the panel's
#                      client library finds it
#   run_db_stop        stops it (the cluster stays for the next run)
# The server refuses to run as root: as root it runs as the "postgres"
# user, which must be able to reach DIR (a checkout under /root is not:
# the cluster then goes to /var/tmp, and the command says so).

run_db_bin=
run_db_data=
run_db_sock=

run_db_as_pg() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# The module table names this machine's network addresses with group 1,
# so that the panel finds its group id whichever interface it takes.
run_db_rows() {
  local mac sql="DELETE FROM module;"
  for mac in $(cat /sys/class/net/*/address 2>/dev/null | sort -u); do
    [ "$mac" = 00:00:00:00:00:00 ] || sql+=" INSERT INTO module VALUES (1, '$mac');"
  done
  printf '%s\n' "$sql"
}

run_db_start() {
  local dir=$1/pg
  run_db_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  if [ -z "$run_db_bin" ] || [ ! -x "$run_db_bin/initdb" ]; then
    echo "run: no PostgreSQL server installed (scripts/deps.sh installs it)" >&2
    return 1
  fi
  mkdir -p "$dir"
  if [ "$(id -u)" = 0 ]; then
    chown postgres "$dir"
    if ! runuser -u postgres -- test -w "$dir"; then
      dir=/var/tmp/kesmund-pg-$(printf '%s' "$1" | md5sum | cut -c1-8)
      mkdir -p "$dir" && chown postgres "$dir"
      echo "run: the \"postgres\" user cannot reach $1; the database cluster is in $dir"
    fi
  fi
  run_db_data=$dir/data
  local fresh=0
  if [ ! -f "$run_db_data/PG_VERSION" ]; then
    run_db_as_pg "$run_db_bin/initdb" -D "$run_db_data" -U zvkpanel -A trust --no-sync >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; return 1; }
    fresh=1
  fi
  # A server left running by a run that was killed is stopped first.
  run_db_as_pg "$run_db_bin/pg_ctl" -D "$run_db_data" -m fast -w stop >/dev/null 2>&1 || true
  run_db_sock=$(mktemp -d /tmp/kes_run_pg.XXXXXX)
  chmod 755 "$run_db_sock"
  [ "$(id -u)" = 0 ] && chown postgres "$run_db_sock"
  run_db_as_pg "$run_db_bin/pg_ctl" -D "$run_db_data" -l "$dir/server.log" -w -t 60 \
    -o "-k $run_db_sock -c listen_addresses= -p 5432" start >/dev/null ||
    { cat "$dir/server.log" >&2; return 1; }
  export PGHOST=$run_db_sock PGPORT=5432
  local psql=("$run_db_bin/psql" -X -q -v ON_ERROR_STOP=1 -U zvkpanel)
  if [ "$fresh" = 1 ]; then
    "${psql[@]}" -d postgres -c "CREATE DATABASE zvk" >/dev/null
    "${psql[@]}" -d zvk >/dev/null <<'SQL'
CREATE TABLE module (groupid integer, macaddress text);
-- No QW-NET server: both WEB rows invalid; the EXE rows are what unit 1
-- writes back.
CREATE TABLE qwnet_external (id integer, ipaddress text, port integer, valid boolean, timestamp timestamp,
                             owner text);
INSERT INTO qwnet_external (id, ipaddress, port, valid, owner) VALUES
  (1, '0.0.0.0', 0, false, 'WEB'), (2, '0.0.0.0', 0, false, 'WEB'), (1, '', 0, false, 'EXE'), (2, '', 0, false, 'EXE');
-- The file-state tables of units 1 to 4 as the panel makes them: it
-- drops its table at start and makes it again, and a drop of no table
-- would be logged as an error.
CREATE TABLE "PNL1.File " (category text, string_name text, value text, valid boolean, range text,
                           update timestamp with time zone, PRIMARY KEY (category, string_name));
CREATE TABLE "PNL2.File " (LIKE "PNL1.File " INCLUDING ALL);
CREATE TABLE "PNL3.File " (LIKE "PNL1.File " INCLUDING ALL);
CREATE TABLE "PNL4.File " (LIKE "PNL1.File " INCLUDING ALL);
-- The DCUs' network settings: none set for DCUs 1 and 2 (rows without an
-- address leave a DCU's setting empty).
CREATE TABLE dcu_utillan (unitnumber integer, ipaddress text, netmask text, timestamp text, owner text);
INSERT INTO dcu_utillan VALUES
  (1, '', '', '', 'WEB'), (2, '', '', '', 'WEB'), (1, '', '', '', 'EXE'), (2, '', '', '', 'EXE');
SQL
  fi
  run_db_rows | "${psql[@]}" -d zvk >/dev/null
  echo "run: PostgreSQL database \"zvk\" on the socket in $PGHOST (cluster $run_db_data)"
}

run_db_stop() {
  [ -n "$run_db_data" ] || return 0
  run_db_as_pg "$run_db_bin/pg_ctl" -D "$run_db_data" -m fast -w stop >/dev/null 2>&1 || true
  [ -n "$run_db_sock" ] && rm -rf "$run_db_sock"
  run_db_data=
}
