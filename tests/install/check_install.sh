#!/bin/sh
# Installs the build into a scratch DESTDIR (never the machine's own prefix) and checks the
# layout a desktop expects: the executable with its assets beside it, a relative link in bin/
# that resolves to it, the desktop entry and the icon in the hicolor theme.
set -eu
build=$1
dest=$(mktemp -d "${TMPDIR:-/tmp}/ndf-install-XXXXXX")
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr/local >/dev/null
root="$dest/usr/local"
app="$root/lib/norvane-diduviz-free"
fail() { echo "install layout: $*" >&2; exit 1; }
[ -x "$app/norvane-diduviz-free" ] || fail "no executable in lib/norvane-diduviz-free"
for s in startup click tab success alert typing; do
  [ -f "$app/assets/sounds/$s.wav" ] || fail "missing sound $s.wav"
done
[ -f "$app/assets/icons/norvane_diduviz.ico" ] || fail "missing window icon"
link="$root/bin/norvane-diduviz-free"
[ -L "$link" ] || fail "bin/norvane-diduviz-free is not a link"
case $(readlink "$link") in /*) fail "the bin/ link is absolute, so DESTDIR packages break" ;; esac
[ "$(readlink -f "$link")" = "$(readlink -f "$app/norvane-diduviz-free")" ] || fail "the bin/ link leads elsewhere"
desktop="$root/share/applications/norvane-diduviz-free.desktop"
grep -q '^Exec=norvane-diduviz-free$' "$desktop" || fail "desktop entry without Exec"
grep -q '^Icon=norvane-diduviz-free$' "$desktop" || fail "desktop entry without Icon"
for n in 16 32 48 256; do
  [ -f "$root/share/icons/hicolor/${n}x${n}/apps/norvane-diduviz-free.png" ] || fail "no ${n}x${n} icon"
done
doc="$root/share/doc/norvane-diduviz-free"
cmp -s "$doc/LICENSE" "$(dirname "$0")/../../LICENSE" || fail "no LICENSE in share/doc/norvane-diduviz-free"
grep -q '^== .*qt6-base' "$doc/THIRD-PARTY-NOTICES.txt" || fail "no notices naming Qt in share/doc"
[ -f "$root/share/man/man1/norvane-diduviz-free.1.gz" ] || fail "no manual page"
