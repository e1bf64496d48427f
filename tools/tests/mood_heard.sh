#!/usr/bin/env bash
# The demo universe's location and music pages answer the "mood" page parameter the
# soundboard sends, heard through the engine alone: each page below is played with vyx-play,
# dark first, bright from 3.5 s, neutral from 7 s, and the capture must hold the page's low
# drone only while dark and its high bell only while bright (each swells over two seconds).
#
#   mood_heard.sh DEMO_UNIVERSE VYX_PLAY WAV_CHECK OUT
set -uo pipefail

universe="$(realpath "$1")" play="$(realpath "$2")" wav_check="$(realpath "$3")" out="$(realpath -m "$4")"
rm -rf "$out"
mkdir -p "$out"

# package, stack, the page's "mood" parameter path, a drone note and a bell note the page
# plays nowhere else (Hz): Desert Ruins is in F sharp (the drone's fifth, C#3; the bell's
# third, A#6), Sailing Home in C (the drone's fifth, G2, an octave below the title's own G;
# the bell's third, E6).
cases=(
  "demo_loc_desert_ruins locals demo_loc_desert_ruins.relaxed.mood 138.59 1864.66"
  "demo_mus_sailing_home Music demo_mus_sailing_home.main.mood 98.00 1318.51"
)

failed=0
for entry in "${cases[@]}"; do
  read -r package stack path drone bell <<<"$entry"
  folder="$out/$package"
  mkdir -p "$folder"
  if ! (cd "$folder" && cmake -E tar xf "$universe/import/$package.zip"); then
    echo "FAIL $package: cannot unpack $universe/import/$package.zip"
    failed=1
    continue
  fi
  if ! SDL_AUDIODRIVER=dummy "$play" --resources "$folder" --project "$package.vyxmodel" --stack "$stack" \
    --param "$path=0" --param-at 3.5 "$path=1" --param-at 7 "$path=0.5" --seconds 11 \
    --wav "$folder/heard.wav" >"$folder/play.txt" 2>&1; then
    echo "FAIL $package: vyx-play failed"
    cat "$folder/play.txt"
    failed=1
    continue
  fi
  cat >"$folder/mood.checks" <<EOF
compare dark-drone            $drone 1 3.5   5.5 7   100
compare bright-bell           $bell  5.5 7   1 3.5   100
compare neutral-without-drone $drone 9 11    1 3.5   0.01
compare neutral-without-bell  $bell  9 11    5.5 7   0.01
EOF
  echo "== $package"
  "$wav_check" "$folder/heard.wav" --checks "$folder/mood.checks" || failed=1
done
exit "$failed"
