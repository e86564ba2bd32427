#!/bin/sh
# A throwaway PostgreSQL for the service tests: pg_fixture.sh start STATE | stop STATE.
# start writes STATE/url (a postgresql:// address on a loopback port) once the server answers.
# PostgreSQL refuses to run as root, so under root it runs as nobody, with its files in a
# temporary folder of its own (nobody may not reach into root's build folder).
set -e
cmd="$1"
state="$2"
[ -n "$state" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
bindir=""
for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  [ -x "$d/initdb" ] && bindir="$d" && break
done
[ -n "$bindir" ] || { echo "pg_fixture: no PostgreSQL server found (apt-get install postgresql)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" = 0 ]; then setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else "$@"; fi
}

case "$cmd" in
start)
  "$0" stop "$state"
  mkdir -p "$state"
  dir=$(mktemp -d /tmp/sproutle-pg-XXXXXX)
  echo "$dir" > "$state/dir"
  [ "$(id -u)" = 0 ] && chown nobody:nogroup "$dir"
  user=$(as_owner id -un)
  as_owner "$bindir/initdb" -D "$dir/data" -A trust -U "$user" --no-sync -E UTF8 >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  tries=0
  while :; do
    port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom) % 30000 ))
    if as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300 -c shared_buffers=64MB" \
        start >/dev/null 2>&1; then
      break
    fi
    tries=$((tries + 1))
    [ $tries -lt 5 ] || { cat "$dir/server.log" >&2; exit 1; }
  done
  echo "postgresql://$user@127.0.0.1:$port/postgres" > "$state/url.tmp"
  mv "$state/url.tmp" "$state/url"
  ;;
stop)
  if [ -f "$state/dir" ]; then
    dir=$(cat "$state/dir")
    case "$dir" in /tmp/sproutle-pg-*)
      # Its data is thrown away: no need for a shutdown checkpoint.
      [ -d "$dir/data" ] && as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
      rm -rf "$dir" ;;
    esac
  fi
  rm -rf "$state"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
