#!/usr/bin/env bash
# scripts/apt-deb-src against apt sources written here (never the machine's): one-line and
# deb822 files, options, comments, inline keys, disabled stanzas, other releases and
# third-party suites, files apt itself would not read.
set -euo pipefail
src=$1
box=$(mktemp -d "${TMPDIR:-/tmp}/ndf-apt-XXXXXX")
trap 'rm -rf "$box"' EXIT
fail() { echo "apt-deb-src: $*" >&2; exit 1; }
mkdir -p "$box/etc/sources.list.d"
cat >"$box/apt.conf" <<CONF
Dir::Etc::SourceList "$box/etc/sources.list";
Dir::Etc::SourceParts "$box/etc/sources.list.d";
CONF
export APT_CONFIG=$box/apt.conf

cat >"$box/etc/sources.list" <<'LIST'
# the release, with options, a trailing comment and its deb-src twin without signed-by
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.test/debian bookworm main contrib # main
deb-src http://mirror.test/debian bookworm main non-free
deb http://mirror.test/debian trixie main
deb https://vendor.test/apt cloud-sdk-bookworm main
  deb http://mirror.test/debian-security bookworm-security main
LIST
cat >"$box/etc/sources.list.d/debian.sources" <<'SRC'
Types: deb
# a comment inside the stanza
URIs: http://mirror.test/debian
Suites: bookworm-updates trixie-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://off.test/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: https://vendor.test/node
Suites: nodistro
Components: main
SRC
cat >"$box/etc/sources.list.d/inline.sources" <<'SRC'
Types: deb deb-src
URIs: http://inline.test/debian
Suites: bookworm-backports
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGT0
 -----END PGP PUBLIC KEY BLOCK-----
SRC
# Names apt does not read.
echo 'deb http://ignored.test/debian bookworm main' >"$box/etc/sources.list.d/old.list.disabled"
echo 'deb http://ignored.test/debian bookworm main' >"$box/etc/sources.list.d/bad~name.list"

"$src/scripts/apt-deb-src" bookworm "$box/out" || fail "no entries made"
want_list='deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.test/debian bookworm main contrib non-free
deb-src http://mirror.test/debian-security bookworm-security main'
[ "$(cat "$box/out/sources.list")" = "$want_list" ] ||
  fail "sources.list is:"$'\n'"$(cat "$box/out/sources.list")"
want_parts='Types: deb-src
URIs: http://mirror.test/debian
Suites: bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://inline.test/debian
Suites: bookworm-backports
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGT0
 -----END PGP PUBLIC KEY BLOCK-----'
[ "$(cat "$box/out/parts/machine.sources")" = "$want_parts" ] ||
  fail "machine.sources is:"$'\n'"$(cat "$box/out/parts/machine.sources")"

# apt reads what was written as it was meant (--print-uris: nothing is fetched).
if command -v apt-get >/dev/null 2>&1; then
  mkdir -p "$box/lists/partial"
  apt-get -o "Dir::Etc::SourceList=$box/out/sources.list" -o "Dir::Etc::SourceParts=$box/out/parts" \
    -o "Dir::State::Lists=$box/lists" -o Debug::NoLocking=1 --print-uris update >"$box/uris" 2>"$box/err" ||
    fail "apt refuses the entries: $(cat "$box/err")"
  n=$(grep -c "/source/Sources" "$box/uris" || true)
  [ "$n" = 6 ] || fail "apt would fetch $n source indexes, not 6:"$'\n'"$(cat "$box/uris" "$box/err")"
fi

# Another release only: nothing, and a failure the caller can name.
rm -rf "$box/out"
if "$src/scripts/apt-deb-src" bullseye "$box/out"; then fail "entries made for bullseye"; fi
echo "apt-deb-src: as expected"
