#!/usr/bin/env bash
# Starts or stops a throw-away PostgreSQL 15 cluster for the tests.
#
#   tools/pg-test-server.sh start DIR   initdb in DIR, start it on a Unix socket in DIR only,
#                                       and write DIR/uri: the URI the tests connect with
#   tools/pg-test-server.sh stop DIR    stop it (immediately) and remove DIR
#   tools/pg-test-server.sh halt DIR    stop it at once, as a crash would, and keep DIR
#   tools/pg-test-server.sh restart DIR start a halted cluster again
#
# The server refuses to run as root, so as root the cluster belongs to the postgres user.
# Without the server binaries, start writes DIR/missing instead, and the tests that need the
# server skip with that text.
set -euo pipefail

action="${1:?usage: pg-test-server.sh start|stop|halt|restart DIR}"
dir="${2:?usage: pg-test-server.sh start|stop|halt|restart DIR}"
bin="${PG_BIN:-/usr/lib/postgresql/15/bin}"
port=54329  # only names the socket file; nothing listens on TCP

as_owner=()
if [ "$(id -u)" -eq 0 ]; then as_owner=(runuser -u postgres --); fi

# fsync off: a test cluster never outlives a crash of the machine, but a halted server must
# keep every commit, so synchronous_commit stays on. TARNVALE_PG_DURABLE=1 keeps fsync on, as a
# real server has it (the benchmarks compare with SQLite, which syncs every commit).
start_server() {
  local speed="-c fsync=off -c full_page_writes=off"
  if [ "${TARNVALE_PG_DURABLE:-0}" = 1 ]; then speed=""; fi
  "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -p $port $speed" \
    start >/dev/null || {
    cat "$dir/server.log" >&2
    exit 1
  }
}

case "$action" in
start)
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
    echo "PostgreSQL 15 server binaries not found in $bin (tools/install-deps.sh installs them)" \
      >"$dir/missing"
    exit 0
  fi
  if [ "${#as_owner[@]}" -gt 0 ]; then chown postgres "$dir"; fi
  "${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U postgres -A trust --no-sync \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    exit 1
  }
  # Passwords are checked for the login role the password tests make; the rest trusts the
  # local socket.
  cat >"$dir/data/pg_hba.conf" <<'EOF'
local all tv_password scram-sha-256
local all all trust
EOF
  start_server
  echo "postgresql://postgres@/postgres?host=$dir&port=$port" >"$dir/uri"
  ;;
halt)
  "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
  ;;
restart)
  start_server
  ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ]; then
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: pg-test-server.sh start|stop|halt|restart DIR" >&2
  exit 2
  ;;
esac
