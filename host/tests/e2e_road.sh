#!/usr/bin/env bash
# The game master's road, end to end: the real program on a fresh profile (private HOME, a
# private D-Bus session with an unlocked keyring, Xvfb, SDL's disk driver capturing what is
# played), driven through its widgets by the scripted host's steps, started twice in the
# same profile. Every step leaves a screenshot; the two captures are analysed for each tone
# the road must bring and for silence where nothing may sound, and one line sums the audio
# checks up.
#
#   e2e_road.sh VARIANT OUT SCRIPTED DEMO_UNIVERSE WAV_CHECK KEYRING_WRAPPER
#
# VARIANT private-import: no backend; the first start imports the generated demo universe.
# VARIANT backend: the stand-in backend named by LW_BACKEND_STAND_IN (its state file) serves
# the demo catalogue; the first start's content update downloads and installs it.
# OUT receives the screenshots (OUT/shots/<start>/NN-step.png), both captures as WAV, the
# programs' output and their log files.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
steps="$here/e2e"

# Inside the keyring's session: both starts share its HOME, so the second start finds the
# first one's database, preferences and keyring entries.
if [ "${1:-}" = "--inside" ]; then
  shift
  out=$1 scripted=$2
  start() {
    local name=$1
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/$name.raw" \
      xvfb-run -a -s "-screen 0 1280x800x24" "$scripted" --steps "$out/$name.steps" \
      --shots "$out/shots/$name" --wav "$out/$name.wav" --copy-log "$out/$name.log" \
      >"$out/$name.out" 2>"$out/$name.err"
    local status=$?
    rm -f "$out/$name.raw"
    echo "$status" >"$out/$name.status"
    # The preferences with the session recovery snapshot that the next start reads.
    local prefs
    prefs="$(grep -rl --include='*.json' '"snapshot"' "$HOME" 2>/dev/null | head -n 1)"
    [ -n "$prefs" ] && cp "$prefs" "$out/$name.preferences.json"
    return 0
  }
  start first
  [ "$(cat "$out/first.status")" = 0 ] || exit 0
  start second
  exit 0
fi

variant=$1
out="$(mkdir -p "$2" && cd "$2" && pwd)"
scripted="$(realpath "$3")" universe="$(realpath "$4")" wav_check="$(realpath "$5")" keyring="$(realpath "$6")"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/lw-e2e.XXXXXX")"
cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT
rm -rf "$out"/*
mkdir -p "$out/shots"

fail() {
  echo "FAIL: $*" >&2
  for name in first second; do
    [ -f "$out/$name.out" ] && { echo "--- $name start, output:" >&2; cat "$out/$name.out" >&2; }
    [ -s "$out/$name.err" ] && { echo "--- $name start, errors (last 60 lines):" >&2; tail -n 60 "$out/$name.err" >&2; }
  done
  echo "Screenshots, captures and logs: $out" >&2
  exit 1
}

case "$variant" in
  private-import)
    [ -f "$universe/catalogue.json" ] || fail "no demo universe in $universe (the build target lorewell_demo_universe makes it)"
    cp -r "$universe" "$scratch/universe" || fail "cannot copy the demo universe"
    export LW_DEMO_UNIVERSE="$scratch/universe"
    content="$scratch/universe"
    ;;
  backend)
    # The stand-in backend of the test run serves the generated demo catalogue; the program
    # is pointed at it through its backend settings file, its CA trusted for HTTPS.
    state="${LW_BACKEND_STAND_IN:-}"
    [ -n "$state" ] && [ -f "$state" ] || fail "no stand-in backend (LW_BACKEND_STAND_IN)"
    bash "$here/../../tools/backend/stand_in_fixture.sh" settings "$(dirname "$state")" "$scratch/backend.json" ||
      fail "cannot write the backend settings"
    http=$(jq -r .http "$state") asset=$(jq -r .assetHost "$state")
    export LW_BACKEND_SETTINGS="$scratch/backend.json"
    unset LW_DEMO_UNIVERSE
    content="$(dirname "$state")/content"
    # The stand-in's record of requests, read after the run for the referenced music's link.
    curl -fsS -X DELETE "$http/control/requests" >/dev/null || fail "cannot clear the stand-in's request record"
    ;;
  *)
    echo "unknown variant $variant" >&2
    exit 2
    ;;
esac

# The configuration the universe ships: the checks measure the location changes' cross-fades
# against its decisive transition time, not against the built-in default's.
configuration() {
  local zip name
  for zip in "$content"/import/*.zip; do
    name="$(unzip -Z1 "$zip" 2>/dev/null | grep '\.lwconfig$' | head -n 1)"
    if [ -n "$name" ]; then
      unzip -p "$zip" "$name"
      return 0
    fi
  done
  return 1
}
decisive_ms="$(configuration | jq -e '.config.playback.decisiveTransitions.duration')" ||
  fail "the demo universe in $content ships no configuration with a decisive transition time"
decisive="$(awk -v ms="$decisive_ms" 'BEGIN { print ms / 1000 }')"
echo "The demo universe's configuration: decisive transitions of $decisive s"

cat "$steps/$variant-first.steps" "$steps/soundboard.steps" "$steps/$variant-update.steps" "$steps/soundboard-scenes.steps" \
  >"$out/first.steps"
cat "$steps/$variant-again.steps" "$steps/restored.steps" >"$out/second.steps"

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
started=$(date +%s)
"$keyring" bash "$0" --inside "$out" "$scripted" || fail "the keyring's session failed"
echo "Both starts took $(($(date +%s) - started)) s"

for name in first second; do
  [ -f "$out/$name.status" ] || fail "the $name start did not run"
  status="$(cat "$out/$name.status")"
  [ "$status" = 0 ] || fail "the $name start ended with $status"
  grep -q '^steps: all [0-9]* done$' "$out/$name.out" || fail "the $name start did not run all its steps"
  if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$out/$name.err"; then
    fail "a sanitizer reported in the $name start"
  fi
done
if [ "$variant" = private-import ]; then
  grep -q 'Demo universe imported: ' "$out/first.log" || fail "the first start did not import the demo universe"
else
  if grep -q 'Demo universe imported: ' "$out/first.log"; then fail "the demo universe was imported, not downloaded"; fi
  grep -q 'Backend settings from ' "$out/first.log" || fail "the backend settings file was not used"
  if grep -q 'Could not install asset' "$out/first.log"; then fail "packages of the demo universe failed to install"; fi
  installed=$(grep -c 'Installing asset : ' "$out/first.log")
  [ "$installed" -ge 30 ] || fail "only $installed packages of the demo universe were installed"
  echo "The first start downloaded and installed $installed packages from the stand-in backend"
  # The music title the account does not own comes as referenced music: its link is made of
  # the asset host of the backend settings and its hash, fetched over HTTPS, and the package
  # is installed.
  prepared="$(sed -n 's/.*Prepared music download: aliasPC=\([^,]*\), hash=\([0-9a-fA-F]*\).*/\1 \2/p' "$out/first.log")"
  [ "$(printf '%s\n' "$prepared" | grep -c .)" = 1 ] ||
    fail "the first start did not prepare exactly one referenced music download: ${prepared:-none}"
  code=${prepared% *} hash=${prepared#* }
  curl -fsS "$http/control/requests" >"$out/backend-requests.json" || fail "cannot read the stand-in's request record"
  fetched="$(jq -r --arg path "/$hash" --arg host "$asset" '.requests[]
      | select(.path == $path and .method == "GET" and .tls == true and (.status == 200 or .status == 206))
      | select(any(.headers[]; (.[0] | ascii_downcase) == "host" and .[1] == $host)) | .sequence' \
    "$out/backend-requests.json" | head -n 1)"
  [ -n "$fetched" ] || fail "the referenced music $code was not fetched from https://$asset/$hash"
  grep -q "Asset installed: Alias:{ APC:\"$code\"" "$out/first.log" || fail "the referenced music $code was not installed"
  echo "Referenced music $code: link https://$asset/$hash fetched from the stand-in's asset host and installed"
fi

# Each start's capture against its checks; one line sums both up.
passed=0 failed=0
for name in first second; do
  "$wav_check" "$out/$name.wav" --checks "$steps/$name-start.checks" --marks "$out/$name.out" \
    --set "decisive=$decisive" >"$out/$name.checks" 2>&1
  sed "s/^/$name start: /" "$out/$name.checks"
  summary="$(sed -n 's/^audio checks: \([0-9]*\) passed, \([0-9]*\) failed.*/\1 \2/p' "$out/$name.checks")"
  [ -n "$summary" ] || fail "the $name start's capture could not be checked"
  passed=$((passed + ${summary% *})) failed=$((failed + ${summary#* }))
done
# Also kept beside the shots, so that the test command can print it after the run.
{
  echo "e2e $variant audio checks: $passed passed, $failed failed over both starts"
  echo "Screenshots: $out/shots"
} | tee "$out/summary.txt"
[ "$failed" -eq 0 ] || fail "$failed audio check(s) failed"
echo "PASS: e2e $variant"
