#!/usr/bin/env bash
# The whole program started as a person starts it, on Qt's offscreen platform, each case
# with a private HOME and runtime folder.
#
#   program_tests.sh CASE SCRIPTED_HOST LOREWELL KEYRING_WRAPPER [CONTENT_GENERATOR [WAV_CHECK]]
set -uo pipefail

case_name=$1
scripted="$(realpath "$2")" lorewell="$(realpath "$3")" keyring="$(realpath "$4")"
generator="${5:-}" wav_check="${6:-}"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/lw-program.XXXXXX")"
first=""
cleanup() {
  if [ -n "$first" ]; then kill "$first" 2>/dev/null; wait "$first" 2>/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=dummy
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME DISPLAY WAYLAND_DISPLAY

fail() { echo "FAIL: $*" >&2; echo "--- output:" >&2; cat "$scratch/out" >&2 2>/dev/null; exit 1; }
expect_line() { grep -qxF -- "$1" "$scratch/out" || fail "missing line: $1"; }
expect_match() { grep -qE -- "$1" "$scratch/out" || fail "no line matches: $1"; }

case "$case_name" in
  failure-screen)
    # A step that throws after the service registrations: the log is open by then.
    status=0
    "$keyring" "$scripted" --fail-after-step 6 --failure-text "  Injected start-up failure  " \
      --read-failure --click-close >"$scratch/out" 2>"$scratch/err" || status=$?
    [ "$status" -eq 1 ] || fail "Close should end the program with 1, got $status"
    expect_line "title: Lorewell could not start"
    expect_line "message: An error occurred while starting Lorewell."
    expect_line "message: Please start the app again."
    expect_line "details: "
    expect_line "details: Injected start-up failure"
    expect_match '^details: Log file: /.*\.log$'
    ;;
  no-secret-service)
    # No session bus, so no Secret Service: the start fails with the store's own words,
    # before the log opens, and nothing falls back to a plain file.
    status=0
    env -u DBUS_SESSION_BUS_ADDRESS "$scripted" --read-failure --click-close >"$scratch/out" 2>"$scratch/err" || status=$?
    [ "$status" -eq 1 ] || fail "Close should end the program with 1, got $status"
    expect_line "title: Lorewell could not start"
    expect_match '^details: .*(Secret Service|session bus|D-Bus)'
    if grep -q '^details: Log file:' "$scratch/out"; then fail "the log cannot be open before step 5"; fi
    ;;
  second-instance)
    # The first program stays on its failure screen (no keyring needed) and listens.
    "$scripted" --fail-after-step 1 --print-links --quit-after-ms 60000 >"$scratch/out" 2>"$scratch/err" &
    first=$!
    for _ in $(seq 1 200); do grep -q '^started$' "$scratch/out" && break; sleep 0.05; done
    grep -q '^started$' "$scratch/out" || fail "the first program did not start"
    mkdir -p "$scratch/presets"
    status=0
    (cd "$scratch/presets" && "$lorewell" "Night Watch.lwpreset" >"$scratch/second" 2>&1) || status=$?
    [ "$status" -eq 0 ] || fail "the second start should end with 0, got $status"
    grep -q 'already running' "$scratch/second" || fail "the second start did not say it handed over"
    status=0
    "$lorewell" "lorewell://demo_mode?v=1&u=gm" >>"$scratch/second" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "the third start should end with 0, got $status"
    for _ in $(seq 1 100); do [ "$(grep -c '^forwarded:' "$scratch/out")" -ge 2 ] && break; sleep 0.05; done
    expect_line "forwarded: file://$scratch/presets/Night%20Watch.lwpreset"
    expect_line "forwarded: lorewell://demo_mode?v=1&u=gm"
    ;;
  starts-under-xvfb)
    # The program as a person meets it: under Xvfb, a private session bus with an unlocked
    # keyring, SDL's disk driver capturing what is played. Every step runs, in order, the
    # first start imports the demo universe and shows the soundboard of its preset; play is
    # pressed and a click on the east location sector (Forest, in G) is heard.
    QT_QPA_PLATFORM=offscreen "$generator" "$scratch/universe" >/dev/null || fail "no demo universe"
    export LW_DEMO_UNIVERSE="$scratch/universe"
    export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/heard.raw"
    unset QT_QPA_PLATFORM
    status=0
    "$keyring" xvfb-run -a -s "-screen 0 1280x800x24" "$scripted" --play-demo --seconds 4 \
      --shot "$scratch/soundboard.png" --wav "$scratch/heard.wav" \
      --copy-log "$scratch/start.log" >"$scratch/out" 2>"$scratch/err" || status=$?
    [ "$status" -eq 0 ] || { cat "$scratch/err" >&2; fail "the program ended with $status"; }
    expect_line "shown: soundboard_body"
    expect_line "pressed: play"
    expect_match '^east-clicked-at-seconds: [0-9.]+$'
    grep -q 'Demo universe imported: ' "$scratch/start.log" || fail "the demo universe was not imported"
    [ -s "$scratch/soundboard.png" ] || fail "no screenshot of the soundboard"
    clicked="$(sed -n 's/^east-clicked-at-seconds: //p' "$scratch/out")"
    # G (MIDI 55) is not in Harbour's D chord: it rises once Forest is heard.
    "$wav_check" "$scratch/heard.wav" --min-rms 0.001 --frequency 196.0 --min-ratio 10 --rise-at "$clicked" \
      >"$scratch/tone" || { cat "$scratch/tone" >&2; fail "the east location's tone is not heard after the click"; }
    grep -oE '(PreferencesBooster|ServiceLocatorBooster|SystemOrientationBooster|EngineBooster|FiresbaseBooster|BlocObserverBooster|Vault startup|Misc startup) (begin|end)' \
      "$scratch/start.log" >"$scratch/steps" || true
    printf '%s\n' "PreferencesBooster begin" "PreferencesBooster end" "ServiceLocatorBooster begin" \
      "ServiceLocatorBooster end" "SystemOrientationBooster begin" "SystemOrientationBooster end" \
      "EngineBooster begin" "EngineBooster end" "FiresbaseBooster begin" "FiresbaseBooster end" \
      "BlocObserverBooster begin" "BlocObserverBooster end" "Vault startup begin" "Vault startup end" \
      "Misc startup begin" "Misc startup end" >"$scratch/expected"
    diff "$scratch/expected" "$scratch/steps" >&2 || fail "the start-up steps' log lines are not in order"
    grep -q 'App event: AppStart' "$scratch/start.log" || fail "the start was not recorded"
    ;;
  version)
    # Asked for its version, the program answers without a display (the xcb platform would
    # abort the moment an application object is made), claims no single-instance lock and
    # loads nothing: the runtime folder stays empty.
    status=0
    QT_QPA_PLATFORM=xcb "$lorewell" --version >"$scratch/out" 2>"$scratch/err" || status=$?
    [ "$status" -eq 0 ] || { cat "$scratch/err" >&2; fail "--version ended with $status"; }
    [ "$(wc -l <"$scratch/out")" -eq 1 ] || fail "--version should print one line"
    expect_match '^Lorewell [0-9]+(\.[0-9]+){2,3} \(Vyx Engine [0-9]+\.[0-9]+\.[0-9]+\)$'
    [ -z "$(ls -A "$scratch/runtime")" ] || fail "--version left files in the runtime folder: $(ls -A "$scratch/runtime")"
    [ ! -s "$scratch/err" ] || { cat "$scratch/err" >&2; fail "--version wrote to stderr"; }
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS: $case_name"
