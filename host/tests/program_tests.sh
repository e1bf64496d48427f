#!/usr/bin/env bash
# The whole program started as a person starts it, on Qt's offscreen platform, each case
# with a private HOME and runtime folder.
#
#   program_tests.sh CASE SCRIPTED_HOST LOREWELL KEYRING_WRAPPER [DEMO_UNIVERSE [WAV_CHECK]]
#
# DEMO_UNIVERSE is the build's generated demo universe; a case that imports it works on a copy.
set -uo pipefail

case_name=$1
scripted="$(realpath "$2")" lorewell="$(realpath "$3")" keyring="$(realpath "$4")"
universe="${5:-}" wav_check="${6:-}"

fixture="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools/backend" && pwd)/stand_in_fixture.sh"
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
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME DISPLAY WAYLAND_DISPLAY

fail() { echo "FAIL: $*" >&2; echo "--- output:" >&2; cat "$scratch/out" >&2 2>/dev/null; exit 1; }
# A program that runs in the background ends by itself after this long, should the case hang
# or CTest end the script without its clean-up: a guard against a hang only, below the
# cases' own time-out (host/tests/CMakeLists.txt). Nothing waits for it.
hang_guard_ms=540000
# The number of lines of FILE matching PATTERN; a background program opens its output
# itself, so the file may not be there yet.
lines_matching() {
  local found
  found=$(grep -cE -- "$1" "$2" 2>/dev/null)
  echo "${found:-0}"
}
# Waits until FILE has a line matching PATTERN (grep -E) COUNT times (default 1), or the
# program PID has ended; answers whether the lines came. However long a loaded machine
# takes: the case's time-out guards against a hang.
wait_for_lines() {
  local pattern=$1 file=$2 pid=$3 count=${4:-1}
  while [ "$(lines_matching "$pattern" "$file")" -lt "$count" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      [ "$(lines_matching "$pattern" "$file")" -ge "$count" ]
      return
    fi
    sleep 0.1
  done
}
expect_line() { grep -qxF -- "$1" "$scratch/out" || fail "missing line: $1"; }
expect_match() { grep -qE -- "$1" "$scratch/out" || fail "no line matches: $1"; }
# Points the program at the test run's stand-in backend (LW_BACKEND_STAND_IN, its state
# file) through a backend settings file, without changing the stand-in; any argument is
# the fixture's (--banners: the info banner pages come from it too).
point_at_stand_in() {
  [ -n "${LW_BACKEND_STAND_IN:-}" ] && [ -f "$LW_BACKEND_STAND_IN" ] || fail "no stand-in backend (LW_BACKEND_STAND_IN)"
  bash "$fixture" settings "$(dirname "$LW_BACKEND_STAND_IN")" "$scratch/backend.json" "$@" ||
    fail "cannot write the backend settings"
  export LW_BACKEND_SETTINGS="$scratch/backend.json"
}
# Fails unless the capture heard.wav holds the south-east location (Mountain Pass, in E)
# after the click the output names: E3 and G#3 are in neither Harbour's D chord nor the
# calm music, so they rise once Mountain Pass is heard, wherever the music's chords stand.
expect_south_east_heard() {
  local clicked
  clicked="$(sed -n 's/^south-east-clicked-at-seconds: //p' "$scratch/out")"
  printf '%s\n' "compare clicked-location-e3 164.81 clicked+1 clicked+3.5 clicked-2 clicked 10" \
    "compare clicked-location-g-sharp3 207.65 clicked+1 clicked+3.5 clicked-2 clicked 10" >"$scratch/heard.checks"
  "$wav_check" "$scratch/heard.wav" --checks "$scratch/heard.checks" --set "clicked=$clicked" >"$scratch/tone" ||
    { cat "$scratch/tone" >&2; fail "the south-east location's tones are not heard after the click"; }
}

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
    "$scripted" --fail-after-step 1 --print-links --quit-after-ms "$hang_guard_ms" >"$scratch/out" 2>"$scratch/err" &
    first=$!
    wait_for_lines '^started$' "$scratch/out" "$first" || fail "the first program ended before it started"
    mkdir -p "$scratch/presets"
    status=0
    (cd "$scratch/presets" && "$lorewell" "Night Watch.lwpreset" >"$scratch/second" 2>&1) || status=$?
    [ "$status" -eq 0 ] || fail "the second start should end with 0, got $status"
    grep -q 'already running' "$scratch/second" || fail "the second start did not say it handed over"
    status=0
    "$lorewell" "lorewell://demo_mode?v=1&u=gm" >>"$scratch/second" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "the third start should end with 0, got $status"
    # Both were answered; each is printed as the first program hands it on.
    wait_for_lines '^forwarded:' "$scratch/out" "$first" 2 || fail "the first program ended before both links arrived"
    expect_line "forwarded: file://$scratch/presets/Night%20Watch.lwpreset"
    expect_line "forwarded: lorewell://demo_mode?v=1&u=gm"
    ;;
  stale-lock)
    # An empty lock file, as a crash or a full disk leaves it, holds nobody off: the program
    # starts, takes the lock and serves a later start, which hands its link over.
    mkdir -p "$XDG_RUNTIME_DIR/lorewell"
    chmod 700 "$XDG_RUNTIME_DIR/lorewell"
    : >"$XDG_RUNTIME_DIR/lorewell/instance.lock"
    "$lorewell" >"$scratch/out" 2>"$scratch/err" &
    first=$!
    status=1
    for _ in $(seq 1 600); do
      kill -0 "$first" 2>/dev/null || break
      if [ -S "$XDG_RUNTIME_DIR/lorewell/instance.socket" ]; then
        status=0
        "$lorewell" "lorewell://demo_mode?v=1" >"$scratch/second" 2>&1 || status=$?
        break
      fi
      sleep 0.1
    done
    kill -0 "$first" 2>/dev/null || { cat "$scratch/err" >&2; fail "the program ended at a stale lock"; }
    [ "$status" -eq 0 ] || { cat "$scratch/second" >&2; fail "the later start was not handed over ($status)"; }
    grep -q 'handed over' "$scratch/second" || fail "the later start did not say it handed over"
    ;;
  starts-under-xvfb)
    # The program as a person meets it: under Xvfb, a private session bus with an unlocked
    # keyring, SDL's disk driver capturing what is played. Every step runs, in order; the
    # splash page runs its checks while the first start imports the demo universe, then
    # hands over to home (screenshot). Offline, the update that home starts cannot reach
    # the network: its alert is answered with "Cancel", the universe chooser offers the demo
    # universe, whose preset is loaded; play is pressed and a click on the south-east location
    # sector (Mountain Pass, in E) is heard. A second start restores the last settings.
    [ -f "$universe/catalogue.json" ] || fail "no demo universe in $universe (the build target lorewell_demo_universe makes it)"
    cp -r "$universe" "$scratch/universe" || fail "cannot copy the demo universe"
    export LW_DEMO_UNIVERSE="$scratch/universe"
    export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/heard.raw"
    unset QT_QPA_PLATFORM
    # Both starts share one keyring session, so the second finds what the first stored.
    status=0
    "$keyring" bash -c '
      scripted=$1 scratch=$2
      xvfb-run -a -s "-screen 0 1280x800x24" "$scripted" --play-demo --seconds 4 \
        --home-shot "$scratch/home.png" --shot "$scratch/soundboard.png" --wav "$scratch/heard.wav" \
        --copy-log "$scratch/start.log" >"$scratch/out" 2>"$scratch/err" || exit 10
      SDL_AUDIODRIVER=dummy SDL_DISKAUDIOFILE= xvfb-run -a -s "-screen 0 1280x800x24" "$scripted" --play-demo \
        --seconds 1 --copy-log "$scratch/again.log" >"$scratch/out2" 2>"$scratch/err2" || exit 11
    ' run "$scripted" "$scratch" || status=$?
    [ "$status" -ne 10 ] || { cat "$scratch/err" >&2; fail "the first start failed"; }
    expect_line "shown: splash_page"
    expect_line "shown: home_page"
    expect_match '^home-shot: '
    expect_line "shown: soundboard_body"
    expect_line "pressed: Load"
    expect_line "pressed: play"
    expect_match '^south-east-clicked-at-seconds: [0-9.]+$'
    # The splash page came first, home after it.
    [ "$(grep -n '^shown: splash_page$' "$scratch/out" | cut -d: -f1)" -lt \
      "$(grep -n '^shown: home_page$' "$scratch/out" | cut -d: -f1)" ] || fail "home was shown before the splash page"
    grep -q 'Demo universe imported: ' "$scratch/start.log" || fail "the demo universe was not imported"
    [ -s "$scratch/home.png" ] || fail "no screenshot of home"
    [ -s "$scratch/soundboard.png" ] || fail "no screenshot of the soundboard"
    expect_south_east_heard
    grep -oE '(PreferencesBooster|ServiceLocatorBooster|SystemOrientationBooster|EngineBooster|FiresbaseBooster|BlocObserverBooster|Vault startup|Misc startup) (begin|end)' \
      "$scratch/start.log" >"$scratch/steps" || true
    printf '%s\n' "PreferencesBooster begin" "PreferencesBooster end" "ServiceLocatorBooster begin" \
      "ServiceLocatorBooster end" "SystemOrientationBooster begin" "SystemOrientationBooster end" \
      "EngineBooster begin" "EngineBooster end" "FiresbaseBooster begin" "FiresbaseBooster end" \
      "BlocObserverBooster begin" "BlocObserverBooster end" "Vault startup begin" "Vault startup end" \
      "Misc startup begin" "Misc startup end" >"$scratch/expected"
    diff "$scratch/expected" "$scratch/steps" >&2 || fail "the start-up steps' log lines are not in order"
    grep -q 'App event: AppStart' "$scratch/start.log" || fail "the start was not recorded"

    # The later start: nothing to import; home offers the last settings, which bring the
    # soundboard back.
    [ "$status" -eq 0 ] || { cat "$scratch/err2" >&2; cat "$scratch/out2" >&2; fail "the second start failed ($status)"; }
    cp "$scratch/out2" "$scratch/out"
    expect_line "shown: splash_page"
    expect_line "shown: home_page"
    expect_line "pressed: Restore Last Settings"
    expect_line "shown: soundboard_body"
    if grep -q 'Demo universe imported: ' "$scratch/again.log"; then fail "the second start imported again"; fi
    ;;
  demo-link-forwarded)
    # A running program, pointed at the stand-in backend without changing it (its settings
    # file), receives a demo link that a second start forwards: the link's page is shown,
    # "Click to continue." logs the demo account in and demo mode is entered.
    point_at_stand_in
    alicePassword=$(jq -r '.accounts[] | select(.username == "gm_alice") | .password' "$LW_BACKEND_STAND_IN")
    # The demo links' password cipher of the built-in settings (app/settings).
    key=$(printf '%s' 'lorewell-demo-links-dev-key-0032' | xxd -p -c 64)
    iv=$(printf '%s' 'lw-demo-dev-iv16' | xxd -p)
    encrypted=$(printf '%s' "$alicePassword" | openssl enc -aes-256-cbc -K "$key" -iv "$iv" | base64 -w0)
    # The first program and the second start share one keyring session and runtime folder.
    # The first start reaches home when it does (a sanitizer build on a loaded machine has
    # taken over a minute and a half); the link goes over once it is there, and the first
    # program ends by itself once demo mode is on.
    status=0
    "$keyring" bash -c '
      scripted=$1 lorewell=$2 scratch=$3 link=$4 guard=$5
      "$scripted" --accept-demo --print-links --quit-after-ms "$guard" --quit-after-demo-ms 1500 \
        --copy-log "$scratch/demo.log" >"$scratch/out" 2>"$scratch/err" &
      first=$!
      while ! grep -q "^shown: home_page$" "$scratch/out"; do
        kill -0 $first 2>/dev/null || break
        sleep 0.1
      done
      grep -q "^shown: home_page$" "$scratch/out" || { kill $first; wait $first; exit 20; }
      "$lorewell" "$link" >"$scratch/second" 2>&1 || { kill $first; wait $first; exit 21; }
      wait $first || exit 22
    ' run "$scripted" "$lorewell" "$scratch" "lorewell://demo_mode?version=2&user=gm_alice&password=$encrypted" \
      "$hang_guard_ms" || status=$?
    case "$status" in
      0) ;;
      20) cat "$scratch/err" >&2; fail "the first program ended before it reached home" ;;
      21) cat "$scratch/second" >&2; fail "the second start did not end with 0" ;;
      *) cat "$scratch/err" >&2; fail "the first program ended with an error ($status)" ;;
    esac
    grep -q 'already running' "$scratch/second" || fail "the second start did not say it handed over"
    expect_line "forwarded: lorewell://demo_mode?version=2&user=gm_alice&password=$encrypted"
    expect_line "shown: demo_mode_page"
    expect_line "pressed: Click to continue."
    expect_line "demo mode: on"
    grep -q 'Backend settings from ' "$scratch/demo.log" || fail "the backend settings file was not used"
    grep -q 'Desktop demo mode deep link received.' "$scratch/demo.log" || fail "the link did not reach the listener"
    grep -q 'Demo mode enabled for user: ' "$scratch/demo.log" || fail "demo mode was not entered"
    if grep -q "$alicePassword" "$scratch/demo.log"; then fail "the demo account's password reached the log"; fi
    ;;
  road-from-the-stand-in)
    # The main job's road (tools/lw run without a display): a first start against the
    # stand-in backend, with its info banner site, downloads the demo universe through the
    # welcome and update pages, loads the demo preset, plays and clicks the south-east
    # location. The banner due on a first start waits for the universe chooser and opens
    # over the soundboard; once it is closed the click must reach the wheel and be heard.
    point_at_stand_in --banners
    # The banner's web view: Chromium refuses to start its sandbox for root.
    if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
    unset LW_DEMO_UNIVERSE
    status=0
    # What the first start leaves in the fresh profile's documents folder is listed before
    # the keyring's session takes the profile away.
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/heard.raw" "$keyring" bash -c '
      documents=$1
      shift
      "$@"
      status=$?
      ls -A "$HOME/Documents" >"$documents" 2>&1
      exit $status
    ' run "$scratch/documents" "$scripted" --play-demo --seconds 4 \
      --wav "$scratch/heard.wav" --copy-log "$scratch/road.log" >"$scratch/out" 2>"$scratch/err" || status=$?
    [ "$status" -eq 0 ] || { cat "$scratch/err" >&2; fail "the start failed ($status)"; }
    # The user's documents hold the folder that users open themselves; the program's logs,
    # album art and feedback pictures are in its own folders.
    [ "$(cat "$scratch/documents")" = "Lorewell" ] ||
      fail "the documents folder holds more than Lorewell: $(tr '\n' ' ' <"$scratch/documents")"
    expect_line "pressed: Load"
    expect_line "shown: soundboard_body"
    expect_line "pressed: Ok (info banner)"
    expect_line "pressed: play"
    expect_match '^south-east-clicked-at-seconds: [0-9.]+$'
    grep -q 'Installing asset : ' "$scratch/road.log" || fail "nothing was downloaded from the stand-in"
    grep -q 'Playing location: .*Name:"Mountain Pass"' "$scratch/road.log" || fail "the click did not select Mountain Pass"
    expect_south_east_heard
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
