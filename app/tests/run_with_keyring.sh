#!/usr/bin/env bash
# Runs a command against a throw-away, unlocked Secret Service: a private D-Bus session
# with its own gnome-keyring-daemon, a fresh HOME and XDG_RUNTIME_DIR, all removed again
# afterwards. The command's exit status is the script's.
#
#   run_with_keyring.sh <command> [arguments...]
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 <command> [arguments...]" >&2
  exit 2
fi

for tool in dbus-run-session gnome-keyring-daemon dbus-send; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool is missing (install dbus, dbus-x11 and gnome-keyring)" >&2
    exit 1
  fi
done

scratch="$(mktemp -d "${TMPDIR:-/tmp}/lw-keyring.XXXXXX")"
cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT

mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home"
export XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL DISPLAY
export LW_TEST_KEYRING=1

# Inside the session: start the keyring unlocked with a known password, wait until it owns
# its bus name, run the command, then end the daemon (the session bus ends by itself).
inner='
set -u
printf pw | gnome-keyring-daemon --daemonize --unlock --components=secrets >"$XDG_RUNTIME_DIR/keyring.env" 2>&1 || {
  echo "run_with_keyring: gnome-keyring-daemon failed to start:" >&2
  cat "$XDG_RUNTIME_DIR/keyring.env" >&2
  exit 1
}
owner_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
    awk "/uint32/ { print \$2 }"
}
daemon=""
for _ in $(seq 1 100); do
  daemon="$(owner_pid)"
  [ -n "$daemon" ] && break
  sleep 0.05
done
if [ -z "$daemon" ]; then
  echo "run_with_keyring: no Secret Service appeared on the session bus" >&2
  exit 1
fi
status=0
"$@" || status=$?
kill "$daemon" 2>/dev/null || true
exit "$status"
'
status=0
dbus-run-session -- bash -c "$inner" run_with_keyring "$@" || status=$?
exit "$status"
