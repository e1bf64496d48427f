#!/usr/bin/env bash
# Starts and stops the stand-in backend for a test run, in the background.
#   stand_in_fixture.sh content DIR UNIVERSE
#   stand_in_fixture.sh start DIR PROGRAM [server arguments...]
#   stand_in_fixture.sh stop DIR
#   stand_in_fixture.sh settings DIR FILE [--banners]
# content copies the generated demo universe UNIVERSE into DIR/content, the server's own copy.
# start makes a throw-away CA and loopback certificate in DIR/tls, runs PROGRAM with HTTPS
# beside HTTP and returns once DIR/state.json names the listeners; the server's output
# goes to DIR/server.log. stop ends the server started from DIR. settings writes FILE, a
# backend settings file (LW_BACKEND_SETTINGS) that points every backend address of the
# program at the server started from DIR and trusts its CA; with --banners the info banner
# pages come from it too.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command=${1:?usage: stand_in_fixture.sh content|start|stop|settings DIR ...}
dir=${2:?usage: stand_in_fixture.sh content|start|stop|settings DIR ...}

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
  settings)
    file=${3:?usage: stand_in_fixture.sh settings DIR FILE [--banners]}
    state="$dir/state.json"
    [ -f "$state" ] || { echo "no stand-in backend started from $dir" >&2; exit 1; }
    banners='{}'
    if [ "${4:-}" = --banners ]; then banners='{BannerPagesHost: $asset}'; fi
    http=$(jq -r .http "$state") asset=$(jq -r .assetHost "$state") ca=$(jq -r .caFile "$state")
    client=$(jq -r .clientId "$state") secret=$(jq -r .clientSecret "$state")
    anonymous=$(jq -r '.accounts[] | select(.anonymous == true) | .username' "$state")
    anonymousPassword=$(jq -r '.accounts[] | select(.anonymous == true) | .password' "$state")
    environment="{VORN_CLIENT_ID: $client, VORN_CLIENT_SECRET: $secret, ANONYMOUS_USER_NAME: $anonymous, ANONYMOUS_USER_PASSWORD: $anonymousPassword, VORN_TAC_URL: $http, VORN_AUTH_URL: $http}"
    jq -n --arg env "$environment" --arg asset "$asset" --arg ca "$ca" \
      "{entries: ({VornProduction: \$env, VornStaging: \$env, VornProductionAssetUri: \$asset, VornStagingAssetUri: \$asset} + $banners), caFile: \$ca}" \
      >"$file"
    ;;
  *)
    echo "usage: stand_in_fixture.sh content|start|stop|settings DIR ..." >&2
    exit 2
    ;;
esac
