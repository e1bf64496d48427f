#!/usr/bin/env bash
# Starts and stops the stand-in backend for a test run, in the background.
#   stand_in_fixture.sh content DIR UNIVERSE
#   stand_in_fixture.sh start DIR PROGRAM [server arguments...]
#   stand_in_fixture.sh stop DIR
# content copies the generated demo universe UNIVERSE into DIR/content, the server's own copy.
# start makes a throw-away CA and loopback certificate in DIR/tls, runs PROGRAM with HTTPS
# beside HTTP and returns once DIR/state.json names the listeners; the server's output
# goes to DIR/server.log. stop ends the server started from DIR.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command=${1:?usage: stand_in_fixture.sh content|start|stop DIR ...}
dir=${2:?usage: stand_in_fixture.sh content|start|stop DIR ...}

stop() {
  [ -f "$dir/pid" ] || return 0
  local pid
  pid=$(cat "$dir/pid")
  rm -f "$dir/pid"
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  echo "stand-in backend $pid did not stop; killing it" >&2
  kill -KILL "$pid" 2>/dev/null || true
}

case "$command" in
  content)
    universe=${3:?usage: stand_in_fixture.sh content DIR UNIVERSE}
    if [ ! -f "$universe/backend-catalogue.json" ]; then
      echo "no demo universe in $universe (the build target lorewell_demo_universe makes it)" >&2
      exit 1
    fi
    mkdir -p "$dir"
    rm -rf "$dir/content"
    cp -r "$universe" "$dir/content"
    ;;
  start)
    program=${3:?usage: stand_in_fixture.sh start DIR PROGRAM [arguments...]}
    shift 3
    mkdir -p "$dir"
    stop
    rm -f "$dir/state.json"
    bash "$here/make_test_ca.sh" "$dir/tls"
    # Detached from the caller's output, which CTest waits on until every writer closed it.
    setsid "$program" --cert "$dir/tls/server.pem" --key "$dir/tls/server.key" --ca "$dir/tls/ca.pem" \
      --state-file "$dir/state.json" "$@" </dev/null >"$dir/server.log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 1 1200); do
      if [ -f "$dir/state.json" ]; then
        cat "$dir/server.log"
        exit 0
      fi
      if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
        echo "stand-in backend ended at start:" >&2
        cat "$dir/server.log" >&2
        rm -f "$dir/pid"
        exit 1
      fi
      sleep 0.05
    done
    echo "stand-in backend did not start within a minute" >&2
    stop
    exit 1
    ;;
  stop) stop ;;
  *)
    echo "usage: stand_in_fixture.sh content|start|stop DIR ..." >&2
    exit 2
    ;;
esac
