#!/usr/bin/env bash
# The Debian package as a new machine meets it: cpack builds the .deb from the build tree,
# Debian's own checker, lintian, finds neither an error nor a warning in it, dpkg installs it
# into a throw-away root (an overlay over this machine's own root in a mount namespace of its
# own, so dpkg checks the dependencies against what is installed here and nothing reaches the
# real /usr), and the installed program answers --version with no LD_LIBRARY_PATH, its
# libraries found through its RPATH in their own folder /usr/lib/lorewell. The desktop entry
# and the MIME type are validated by their own tools, the manual page is read by man, and the
# copyright file names the licence of every licence text installed. Without the rights for a
# mount namespace the package is unpacked with dpkg -x and its dependencies checked one by one
# against dpkg's database.
# Last, the installed program starts as on a new user's first day (offscreen, a private
# session bus with an unlocked keyring, no content), imports the demo universe it brought,
# and ends when it is killed.
#
#   deb_package_test.sh BUILD_DIR VERSION KEYRING_WRAPPER
set -uo pipefail

build="$(realpath "$1")" version=$2 keyring="$(realpath "$3")"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/lw-deb.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in cpack dpkg-deb dpkg-parsechangelog lintian man desktop-file-validate xmllint update-mime-database; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash tools/lw deps installs it)"
done

started=$SECONDS
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack could not build the package"; }
deb="$(ls "$scratch"/out/lorewell_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || { cat "$scratch/cpack.log" >&2; fail "cpack wrote no lorewell_*.deb"; }
echo "built $(basename "$deb") ($(($(stat -c %s "$deb") / 1024)) KB) in $((SECONDS - started)) s"

# --- the control fields ---------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lorewell ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version), expected $version"
[ "$(field Section)" = sound ] || fail "section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "maintainer: $(field Maintainer)"
depends="$(field Depends)"
echo "Depends: $depends"
# What the program links (read from its files by dpkg-shlibdeps) and what it opens at run time.
for needed in libqt6widgets6 libqt6webenginewidgets6 libqt6multimedia6 libsdl2 libsqlcipher libsecret-1-0 \
  libzip4 liblua5.3-0 libvorbisfile3 fonts-material-design-icons-iconfont libqt6webenginecore6-bin; do
  [[ ",$depends" =~ [,\ ]$needed[^,]*(,|$) ]] || fail "Depends lacks $needed"
done

# --- Debian's checker -----------------------------------------------------------------------
# Every tag it finds is printed (the informational ones too); an error or a warning fails.
lintian_started=$SECONDS
lintian --display-info --fail-on error,warning "$deb" >"$scratch/lintian.txt" 2>&1
lintian_status=$?
echo "lintian $(lintian --version | sed 's/^Lintian v//') ($((SECONDS - lintian_started)) s):"
sed 's/^/  /' "$scratch/lintian.txt"
[ "$lintian_status" -eq 0 ] || fail "lintian finds errors or warnings in the package (exit $lintian_status)"

# No maintainer scripts: nothing the package installs needs one (the libraries are outside the
# dynamic linker's search path, so no ldconfig).
dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' >"$scratch/control-members"
if grep -xE 'preinst|postinst|prerm|postrm|triggers|shlibs' "$scratch/control-members"; then
  fail "maintainer scripts or library files in the control archive"
fi

# --- the files ------------------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/contents"
for path in /usr/bin/lorewell /usr/lib/lorewell/libLorewellApp.so.0 /usr/lib/lorewell/libvyx_bridge.so.0 \
  /usr/lib/lorewell/libVyxEngine.so.0 /usr/lib/lorewell/libLorewellWebView.so \
  /usr/share/doc/lorewell/copyright /usr/share/doc/lorewell/changelog.gz /usr/share/man/man1/lorewell.1.gz \
  /usr/share/applications/lorewell.desktop /usr/share/mime/packages/lorewell.xml \
  /usr/share/icons/hicolor/256x256/apps/lorewell.png /usr/share/lorewell/fonts/OFL-Poppins.txt \
  /usr/share/lorewell/licences/licences.tsv /usr/share/lorewell/licences/Engine_Libraries_Licences.md \
  /usr/share/lorewell/demo-universe/import/demo_loc_harbour.zip; do
  grep -qE "^$path(\.[0-9.]+)?$" "$scratch/contents" || fail "the package has no $path"
done
# Nothing of the build tree and no link-time files.
if grep -E '\.(a|h|cmake)$|/include/|/tests?/' "$scratch/contents"; then fail "files that only a build needs"; fi
# No library in the folders other packages link from.
if grep -E '^/(usr/)?lib/[^/]+$|^/(usr/)?lib/x86_64-linux-gnu/[^/]+$' "$scratch/contents"; then
  fail "files in the public library folders"
fi

# The changelog: as gzip -9n writes it (the most compression, no name, no time: the same text
# makes the same bytes), and its entry is the version packed.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/lorewell/changelog.gz >"$scratch/changelog.gz" ||
  fail "the changelog cannot be read from the package"
gzip -dc "$scratch/changelog.gz" >"$scratch/changelog" || fail "the changelog is no gzip file"
gzip -9n <"$scratch/changelog" | cmp -s - "$scratch/changelog.gz" || fail "the changelog is not compressed as by gzip -9n"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] ||
  { cat "$scratch/changelog" >&2; fail "the changelog's entry is not version $version"; }

# --- installed in a fresh root ----------------------------------------------------------------
# What runs inside the installed root: the program and its files as installed.
cat >"$scratch/inside.sh" <<'INSIDE'
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
root=${1:-}
# The program with a bare environment: no display, no library path, no session bus.
out="$(env -i PATH=/usr/bin:/bin HOME=/nonexistent "$root/usr/bin/lorewell" --version 2>&1)" ||
  fail "lorewell --version ended with $?: $out"
echo "lorewell --version: $out"
[ "$out" = "Lorewell $LW_EXPECTED_VERSION" ] || [[ "$out" == "Lorewell $LW_EXPECTED_VERSION "* ]] ||
  fail "unexpected version line: $out"
# Every library resolves, ours from the package's own folder of them.
for elf in "$root/usr/bin/lorewell" "$root"/usr/lib/lorewell/*.so*; do
  links="$(env -u LD_LIBRARY_PATH ldd "$elf")" || fail "ldd $elf"
  if grep -q 'not found' <<<"$links"; then echo "$links" >&2; fail "$elf: a library is not found"; fi
done
# Read whole before matching: under pipefail, grep -q leaving early could fail ldd with SIGPIPE.
links="$(env -u LD_LIBRARY_PATH ldd "$root/usr/bin/lorewell")" || fail "ldd lorewell"
grep -qE "libVyxEngine\.so\.0 => $root/usr/(bin/\.\./)?lib/lorewell/libVyxEngine" <<<"$links" ||
  { echo "$links" >&2; fail "the engine library is not taken from the package's lib folder"; }
links="$(env -u LD_LIBRARY_PATH ldd "$root/usr/lib/lorewell/libLorewellWebView.so")" || fail "ldd libLorewellWebView.so"
grep -qE "libLorewellApp\.so\.0 => $root/usr/lib/lorewell/libLorewellApp" <<<"$links" ||
  { echo "$links" >&2; fail "the web view library does not take the App library from its own folder"; }
desktop-file-validate "$root/usr/share/applications/lorewell.desktop" || fail "the desktop entry does not validate"
grep -qx 'MimeType=x-scheme-handler/lorewell;application/x-lorewell-preset;' \
  "$root/usr/share/applications/lorewell.desktop" || fail "the desktop entry lacks its MIME types"
xmllint --noout "$root/usr/share/mime/packages/lorewell.xml" || fail "the MIME XML is not well-formed"
mime="$(mktemp -d)"
mkdir -p "$mime/packages"
cp "$root/usr/share/mime/packages/lorewell.xml" "$mime/packages/"
update-mime-database "$mime" || fail "update-mime-database refuses the MIME XML"
grep -qx 'application/x-lorewell-preset:\*\.lwpreset' "$mime/globs" || fail "*.lwpreset is not the preset type"
rm -rf "$mime"
# Each licence the index names is installed.
while IFS=$'\t' read -r name _ file; do
  [ -s "$root/usr/share/lorewell/licences/$file" ] || fail "the licence of $name ($file) is not installed"
done <"$root/usr/share/lorewell/licences/licences.tsv"
# The manual page: man reads it without a warning, and by name where the package is installed.
page="$root/usr/share/man/man1/lorewell.1.gz"
warnings="$(mktemp)"
manual="$(MANWIDTH=80 MANPAGER=cat LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>"$warnings")" ||
  fail "man -l cannot read the manual page"
[ ! -s "$warnings" ] || { cat "$warnings" >&2; fail "man warns about the manual page"; }
rm -f "$warnings"
grep -qE '^ +lorewell +- adaptive music' <<<"$manual" || { head -n 8 <<<"$manual" >&2; fail "the manual page has no NAME line"; }
grep -qE '^ +--version$' <<<"$manual" || fail "the manual page does not describe --version"
echo "man -l: $(grep -cve '^ *$' <<<"$manual") lines"
if [ -z "$root" ]; then
  [ "$(MANPAGER=cat man -w lorewell)" = /usr/share/man/man1/lorewell.1.gz ] || fail "man does not find lorewell(1)"
fi
# The program's own variables that the page names are the ones its libraries read.
for variable in $(grep -oE '\bLW_[A-Z_]+\b' <<<"$manual" | sort -u); do
  grep -qaF "$variable" "$root"/usr/lib/lorewell/libLorewellApp.so.0 "$root/usr/bin/lorewell" ||
    fail "the manual page names $variable, which the program does not read"
done

# The copyright file is machine-readable: its header names the format, every files paragraph
# has a copyright and a licence, and every licence named there without its text has the text
# in a paragraph of its own.
copyright="$root/usr/share/doc/lorewell/copyright"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file does not name its format"
awk -v RS= '
  { ++paragraphs; split($0, lines, "\n"); field = lines[1]; sub(/:.*/, "", field)
    name = ""; text = 0
    for (i = 1; i in lines; i++) {
      if (lines[i] ~ /^License:/) { name = lines[i]; sub(/^License: */, "", name); text = (i + 1) in lines && lines[i + 1] ~ /^ / }
    }
    if (field == "Files") {
      ++files
      if ($0 !~ /(^|\n)Copyright: *[^ ]/) { print "no Copyright in: " lines[1]; bad = 1 }
      if (name == "") { print "no License in: " lines[1]; bad = 1 } else if (!text) needed[name] = 1
    } else if (field == "License") {
      if (text) given[name] = 1; else { print "no text for the licence " name; bad = 1 }
    } else if (paragraphs > 1) { print "a paragraph of neither files nor a licence: " lines[1]; bad = 1 }
  }
  END {
    for (name in needed) if (!(name in given)) { print "no text for the licence " name; bad = 1 }
    if (!files) { print "no files paragraph"; bad = 1 }
    exit bad
  }' "$copyright" >&2 || fail "the copyright file is not in the machine-readable format"
# It names each licence text installed, with its licence.
joined="$(tr '\n' ' ' <"$copyright" | tr -s ' ')"
while IFS=$'\t' read -r name _ file; do
  [[ "$joined" =~ " - $name: "[^\(]+" ($file). " ]] || fail "the copyright file does not name $name's licence ($file)"
done <"$root/usr/share/lorewell/licences/licences.tsv"
echo "installed tree checked"

# A first start: it finds no content, imports the demo universe installed beside it and keeps
# running until it is ended.
packages=$(ls "$root/usr/share/lorewell/demo-universe/import" | wc -l)
status=0
QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy bash "$(dirname "$0")/run_with_keyring.sh" bash -c '
  env -u LD_LIBRARY_PATH "$0" >"$HOME/out" 2>&1 &
  program=$!
  for _ in $(seq 1 1200); do
    grep -rqsE "Demo universe imported: " "$HOME" && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
  done
  line="$(grep -rhsoE "Demo universe imported: [0-9]+ of [0-9]+ packages" "$HOME" | head -n 1)"
  alive=no; kill -0 "$program" 2>/dev/null && alive=yes
  # A kill (as at the end of a desktop session) ends it.
  kill "$program" 2>/dev/null
  ended=no
  for _ in $(seq 1 300); do
    kill -0 "$program" 2>/dev/null || { ended=yes; break; }
    sleep 0.1
  done
  [ "$ended" = yes ] || kill -9 "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  echo "first start: ${line:-no import}; running until ended: $alive; ended by SIGTERM: $ended"
  [ "$line" = "Demo universe imported: $1 of $1 packages" ] && [ "$alive" = yes ] && [ "$ended" = yes ] ||
    { tail -n 30 "$HOME/out" >&2; exit 1; }
' "$root/usr/bin/lorewell" "$packages" || status=$?
[ "$status" -eq 0 ] || fail "the installed program did not start and import its demo universe"
INSIDE
cp "$keyring" "$scratch/run_with_keyring.sh"

export LW_EXPECTED_VERSION=$version
if unshare -m true 2>/dev/null; then
  # A mount namespace: tmpfs for the overlay's writable half, this machine's root beneath,
  # /proc and /dev for the programs; dpkg -i inside a chroot of it. The overlay and all it
  # wrote vanish with the namespace.
  cp "$deb" "$scratch/lorewell.deb"
  cat >"$scratch/root.sh" <<'ROOT'
set -euo pipefail
scratch=$1 build=$2
mkdir -p "$scratch/layer" "$scratch/root"
mount -t tmpfs tmpfs "$scratch/layer"
mkdir -p "$scratch/layer/upper" "$scratch/layer/work"
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/layer/upper,workdir=$scratch/layer/work" "$scratch/root"
mount --rbind /proc "$scratch/root/proc"
mount --rbind /dev "$scratch/root/dev"
mount --rbind /sys "$scratch/root/sys"
mount -t tmpfs tmpfs "$scratch/root/tmp"
# The build tree is out of the installed program's reach: what it finds is what the package
# installed, not the libraries it was built from. A tree below /tmp is hidden by the tmpfs
# there already, and one on a file system of its own was never in the overlay: nothing to
# mount over then.
case "$scratch/" in
  "$build"/*) ;;
  *)
    [ ! -d "$scratch/root$build" ] || mount -t tmpfs tmpfs "$scratch/root$build"
    [ ! -e "$scratch/root$build/CMakeCache.txt" ] ||
      { echo "FAIL: the build tree is within the installed program's reach" >&2; exit 1; }
    ;;
esac
cp "$scratch/lorewell.deb" "$scratch/inside.sh" "$scratch/run_with_keyring.sh" "$scratch/root/tmp/"
if [ -e "$scratch/root/usr/bin/lorewell" ]; then echo "FAIL: lorewell is already installed on this machine" >&2; exit 1; fi
chroot "$scratch/root" env -u LD_LIBRARY_PATH PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
  dpkg -i /tmp/lorewell.deb
chroot "$scratch/root" dpkg -s lorewell | grep -x 'Status: install ok installed' >/dev/null
chroot "$scratch/root" env LW_EXPECTED_VERSION="$LW_EXPECTED_VERSION" bash /tmp/inside.sh
ROOT
  unshare -m --propagation private bash "$scratch/root.sh" "$scratch" "$build" || fail "the package does not install and run in a fresh root"
  [ ! -e /usr/bin/lorewell ] || fail "the install reached this machine's own /usr"
  echo "installed with dpkg -i in a fresh root"
else
  dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg -x"
  # Each clause needs one alternative installed here, at the version it asks for.
  IFS=',' read -ra clauses <<<"$depends"
  for clause in "${clauses[@]}"; do
    met=""
    IFS='|' read -ra alternatives <<<"$clause"
    for alternative in "${alternatives[@]}"; do
      read -r name relation wanted <<<"$(sed -E 's/[()]/ /g' <<<"$alternative")"
      installed="$(dpkg-query -W -f '${Status} ${Version}' "$name" 2>/dev/null | sed -n 's/^install ok installed //p')"
      [ -n "$installed" ] || continue
      if [ -z "${relation:-}" ] || dpkg --compare-versions "$installed" "$relation" "$wanted"; then met=yes; fi
    done
    [ -n "$met" ] || fail "unmet dependency: $clause"
  done
  bash "$scratch/inside.sh" "$scratch/root" || fail "the unpacked package does not run"
  echo "unpacked with dpkg -x; dependencies checked against dpkg's database"
fi
echo "PASS: the package installs and runs ($((SECONDS - started)) s)"
