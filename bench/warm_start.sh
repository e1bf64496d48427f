#!/usr/bin/env bash
# The warm start benchmark (lorewell_warm_start) in the session it needs: a private D-Bus
# session with an unlocked keyring, and for "offline" a network namespace of its own with
# only loopback, so that the program's backend addresses have no route (needs root).
#
#   bench/warm_start.sh [backend|offline] [RUNS] [LOG_DIR]
#
# The build is build/default (cmake --build build/default --target lorewell_warm_start).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="$root/build/default/bench/lorewell_warm_start"
keyring="$root/app/tests/run_with_keyring.sh"
mode=${1:-backend}
arguments=()
[ -n "${2:-}" ] && arguments+=(--runs "$2")
[ -n "${3:-}" ] && { mkdir -p "$3"; arguments+=(--logs "$(cd "$3" && pwd)"); }
[ -x "$bench" ] || { echo "build the target lorewell_warm_start first" >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen

case "$mode" in
  backend) exec bash "$keyring" "$bench" "${arguments[@]}" ;;
  offline)
    exec unshare --net -- bash -c 'ip link set lo up && exec bash "$0" "$@"' \
      "$keyring" "$bench" --offline "${arguments[@]}"
    ;;
  *)
    echo "usage: bench/warm_start.sh [backend|offline] [RUNS] [LOG_DIR]" >&2
    exit 2
    ;;
esac
