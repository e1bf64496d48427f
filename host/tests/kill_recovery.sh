#!/usr/bin/env bash
# The program killed at a chosen moment and started again on the same profile: the next
# start must finish or undo what the killed one left, so that the game master meets the
# complete demo universe, no temporary leftovers, and preset documents that say what the
# database holds.
#
#   kill_recovery.sh CASE OUT LOREWELL SCRIPTED DEMO_UNIVERSE KEYRING_WRAPPER
#
# The moment is a named pause point of the program (LW_TEST_PAUSE, see Util::testPausePoint):
# the program announces it on standard error and stops there, and only then is it killed
# with SIGKILL, so the case never depends on how fast the machine is.
#
# CASE (pause point in brackets):
#   import-journal   the first start's demo import, its journal not yet renamed into place
#                    [document-rename:.json]
#   import-copy      the demo packages half copied into the private install folder
#                    [demo-package-copied#10]
#   import-package   half of the packages installed [private-import-candidate#17]
#   import-aliases   the music maps merged, 20 aliases linked [private-import-alias-linked#20]
#   preset-create    a user preset (the copy of a factory preset) stored in the database,
#                    its new document written but not renamed [document-rename:.lwpreset]
#   preset-update    the preset's scene stored in the database, its document not yet
#                    rewritten [preset-document-write]
#   private-install  a later start's Private Install of the developer menu, which installs
#                    the packages of the private install folder again, half-way through
#                    [private-import-candidate#N, N half of the packages]; a start before it
#                    imports the demo universe and switches the developer menu on
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
steps="$here/e2e"

if [ "${1:-}" = "--inside" ]; then
  shift
  case_name=$1 out=$2 lorewell=$3 scripted=$4 point=$5
  export SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen
  documents="$HOME/Documents/Lorewell"

  # Parts of interrupted writes, extraction folders and unfinished import journals. The media
  # session's album art (albumArt.tmp) is a working file of its own, rewritten in place.
  leftovers() {
    find "$HOME" \( -name '*.tmp' -o -name lw_temp -o -name '.private-import-journal.json' \) \
      ! -name albumArt.tmp >"$1" 2>/dev/null
  }
  # Starts a program in the background with the pause point set, waits until it has
  # paused there, kills it with SIGKILL. Gives up (status 1) when it never pauses.
  kill_at_pause() {
    local name=$1
    shift
    LW_TEST_PAUSE="$point" "$@" >"$out/$name.out" 2>"$out/$name.err" &
    local pid=$!
    local paused=0
    for _ in $(seq 1 1800); do
      if grep -qF "Test pause: ${point%%#*}" "$out/$name.err"; then paused=1; break; fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "$paused" >"$out/$name.paused"
    # What the killed start left, for the record.
    leftovers "$out/$name.leftovers"
  }
  # A start driven by a script of steps; its log is kept.
  run_steps() {
    local name=$1
    "$scripted" --steps "$out/$name.steps" --shots "$out/shots/$name" --copy-log "$out/$name.log" \
      >"$out/$name.out" 2>"$out/$name.err"
    echo $? >"$out/$name.status"
    leftovers "$out/$name.leftovers"
    cp -r "$documents/presets" "$out/$name.presets" 2>/dev/null
  }

  case "$case_name" in
    import-*)
      kill_at_pause killed "$lorewell"
      run_steps recovered
      ;;
    preset-*)
      kill_at_pause killed "$scripted" --steps "$out/killed.steps"
      run_steps recovered
      run_steps again
      ;;
    private-install)
      # The preparing start quits with the account screen still open: its exit is checked
      # for leaks like every other start's.
      run_steps prepared
      [ "$(cat "$out/prepared.status")" = 0 ] || exit 0
      kill_at_pause killed "$scripted" --steps "$out/killed.steps"
      run_steps recovered
      ;;
  esac
  exit 0
fi

case_name=$1
out="$(mkdir -p "$2" && cd "$2" && pwd)"
lorewell="$(realpath "$3")" scripted="$(realpath "$4")" universe="$(realpath "$5")" keyring="$(realpath "$6")"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/lw-kill.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
rm -rf "${out:?}"/*
mkdir -p "$out/shots"

fail() {
  echo "FAIL ($case_name): $*" >&2
  for name in prepared killed recovered again; do
    [ -f "$out/$name.err" ] && { echo "--- $name start, errors (last 30 lines):" >&2; tail -n 30 "$out/$name.err" >&2; }
    [ -f "$out/$name.out" ] && { echo "--- $name start, output (last 10 lines):" >&2; tail -n 10 "$out/$name.out" >&2; }
  done
  echo "Logs and screenshots: $out" >&2
  exit 1
}

case "$case_name" in
  import-journal) point="document-rename:.json" ;;
  import-copy) point="demo-package-copied#10" ;;
  import-package) point="private-import-candidate#17" ;;
  import-aliases) point="private-import-alias-linked#20" ;;
  preset-create) point="document-rename:.lwpreset" ;;
  preset-update) point="preset-document-write" ;;
  private-install) point="" ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac

# The build's demo universe, copied: the killed imports work on the copy.
[ -f "$universe/catalogue.json" ] || fail "no demo universe in $universe (the build target lorewell_demo_universe makes it)"
cp -r "$universe" "$scratch/universe" || fail "cannot copy the demo universe"
export LW_DEMO_UNIVERSE="$scratch/universe"
# Every alias the demo universe's packages bring, but those of the universe and of the
# configuration, which the private import does not keep.
aliases=$(jq '[.packages[] | select(.assetType != "Universe" and .assetType != "LWConfig") | .aliases | length] | add' "$scratch/universe/catalogue.json")

# The recovered start: through the splash page (where an unfinished import is finished)
# to the soundboard of Demo Adventure, whose sound and location wheels must be filled.
cp "$steps/kill-recovered.steps" "$out/recovered.steps"
if [ "$case_name" = private-install ]; then
  # What the Private Install finds in the private install folder: the demo import's packages
  # (zip files and loose alias files), which stay there after it. The pause counts the
  # killed start's own installs only, so half of them are done when it is killed.
  packages=$(find "$scratch/universe/import" -maxdepth 1 -type f \( -iname '*.zip' -o -iname '*.lwalias' \) | wc -l)
  [ "$packages" -ge 4 ] || fail "the demo universe has only $packages packages"
  point="private-import-candidate#$((packages / 2))"
  cp "$steps/kill-dev-mode.steps" "$out/prepared.steps"
  sed "s/@INSTALL@/Install $packages file(s)/" "$steps/kill-private-install.steps" >"$out/killed.steps"
fi
if [ "$case_name" != "${case_name#preset-}" ]; then
  # The killed start makes a user preset on the way of the end-to-end road; the later starts
  # only need to come home.
  cat "$steps/private-import-first.steps" "$steps/kill-preset-save.steps" >"$out/killed.steps"
  cp "$steps/kill-home.steps" "$out/recovered.steps"
  cp "$steps/kill-home.steps" "$out/again.steps"
fi

unset DISPLAY WAYLAND_DISPLAY
"$keyring" bash "$0" --inside "$case_name" "$out" "$lorewell" "$scripted" "$point" ||
  fail "the keyring's session failed"

if [ "$case_name" = private-install ]; then
  [ "$(cat "$out/prepared.status" 2>/dev/null)" = 0 ] || fail "the start before the killed one ended with $(cat "$out/prepared.status" 2>/dev/null)"
fi
[ "$(cat "$out/killed.paused" 2>/dev/null)" = 1 ] || fail "the program never paused at $point"
echo "killed at $point; left behind: $(tr '\n' ' ' <"$out/killed.leftovers")"

for name in prepared recovered again; do
  [ -f "$out/$name.steps" ] || continue
  [ "$(cat "$out/$name.status")" = 0 ] || fail "the $name start ended with $(cat "$out/$name.status")"
  grep -q '^steps: all [0-9]* done$' "$out/$name.out" || fail "the $name start did not run all its steps"
  [ -s "$out/$name.leftovers" ] && fail "the $name start left $(tr '\n' ' ' <"$out/$name.leftovers")"
done

case "$case_name" in
  import-* | private-install)
    log="$out/recovered.log"
    if [ "$case_name" = private-install ]; then
      # The journal the killed pass kept is what the recovered start went by.
      grep -q "Finishing an interrupted private import: $packages of $packages file(s) are still there" "$log" ||
        fail "the recovered start did not finish the interrupted Private Install: $(grep -E 'interrupted private import' "$log")"
    fi
    # The complete catalogue, as the content update's database statistics count it, and a
    # health check that finds nothing missing.
    grep -qE "Schema ALIAS  : +$aliases items" "$log" ||
      fail "the catalogue does not hold all $aliases aliases: $(grep -E 'Schema ALIAS' "$log")"
    grep -q 'Health check done. All good.' "$log" || fail "the health check found problems"
    grep -q 'App event: SoundSelected, Coin Purse' "$log" || fail "the sound wheel does not offer the coin purse"
    grep -q 'Playing location: { APC:"DLOC04-A1"' "$log" || fail "the location wheel does not play Mountain Pass"
    grep -q "Skin applied" "$log" || true
    echo "PASS: killed at $point, the next start holds all $aliases aliases and both wheels play"
    ;;
  preset-*)
    # The recovered start finished the cut-off save from the database; the start after it
    # finds record and document in line and rewrites nothing.
    grep -q 'Preset document brought in line with the database: ' "$out/recovered.log" ||
      fail "the recovered start did not bring the preset document in line"
    [ -f "$out/again.log" ] || fail "no start after the recovered one"
    if grep -q 'Preset document brought in line with the database: ' "$out/again.log"; then
      fail "the start after the recovered one found record and document apart again"
    fi
    documents=("$out"/recovered.presets/*.lwpreset)
    [ -f "${documents[0]}" ] || fail "no preset document after the recovered start"
    if [ "$case_name" != preset-create ]; then
      grep -q 'Ruins at dusk' "${documents[@]}" || fail "the preset document misses the scene the database holds"
    fi
    echo "PASS: killed at $point, the next start brought the preset document in line with the database"
    ;;
esac
