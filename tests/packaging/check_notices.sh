#!/usr/bin/env bash
# The Windows notices follow the link map: a small map of the program's own archive, one of
# mingw-w64's and SQLite from the cached libraries gives those two notices and no other; an
# archive from anywhere else stops the notices with its name; the check finds a notice
# missing for what was linked.
set -euo pipefail
src=$1
notices=$src/scripts/third-party-notices
rules=$src/packaging/windows/third-party.rules
for pkg in mingw-w64-x86-64-dev libsqlite3-0; do
  [ -f "/usr/share/doc/$pkg/copyright" ] || { echo "notices: SKIPPED, no $pkg"; exit 77; }
done
box=$(mktemp -d "${TMPDIR:-/tmp}/ndf-notices-XXXXXX")
trap 'rm -rf "$box"' EXIT
fail() { echo "notices: $*" >&2; exit 1; }

cat >"$box/good.map" <<'MAP'
Archive member included to satisfy reference by file (symbol)

src/app/libapp.a(folders.cpp.obj)
                              CMakeFiles/norvane-diduviz-free.dir/src/main.cpp.obj (ndf::x)
/usr/x86_64-w64-mingw32/lib/libkernel32.a(libkernel32s00019.o)
                              src/app/libapp.a(folders.cpp.obj) (__imp_GetTempPathW)
/root/.cache/norvane-diduviz-free/mingw-0123456789abcdef/lib/libsqlite3.a(sqlite3.o)
                              src/app/libapp.a(folders.cpp.obj) (sqlite3_open)
LOAD CMakeFiles/norvane-diduviz-free.dir/src/main.cpp.obj
MAP
"$notices" windows 9.8.7 "$box/good.txt" "$box/good.map" "$rules"
headings=$(grep '^== [0-9]' "$box/good.txt")
[ "$(wc -l <<<"$headings")" = 2 ] && grep -q 'SQLite' <<<"$headings" && grep -q 'mingw-w64' <<<"$headings" ||
  fail "the notices of the small map: $headings"
grep -q '^Norvane Diduviz Free 9.8.7 ' "$box/good.txt" || fail "the notices do not carry the build's version"
grep -q 'public-domain' "$box/good.txt" || fail "SQLite's licence is not in the notices"
"$src/scripts/third-party-notices" check "$box/good.txt" windows "$box/good.map" "$rules" >/dev/null ||
  fail "the check refuses the notices made from the same map"

# A library from elsewhere: no notice can be made until a rule names it.
sed 's|^/usr/x86_64-w64-mingw32/lib/libkernel32.a|/opt/other/lib/libkernel32.a|' "$box/good.map" >"$box/other.map"
if "$notices" windows 9.8.7 "$box/other.txt" "$box/other.map" "$rules" 2>"$box/err"; then
  fail "notices made for an archive no rule names"
fi
grep -q '/opt/other/lib/libkernel32.a' "$box/err" || fail "the refusal does not name the archive: $(cat "$box/err")"
[ ! -e "$box/other.txt" ] || fail "a refused run left notices behind"

# Notices that lack what the map links fail the check.
printf '%s\n' 'LOAD /usr/lib/gcc/x86_64-w64-mingw32/12-posix/crtbegin.o' >>"$box/good.map"
if "$notices" check "$box/good.txt" windows "$box/good.map" "$rules" >"$box/out"; then
  fail "the check passed notices that lack the GCC runtime"
fi
grep -q 'linked but not in the notices: crtbegin.o' "$box/out" || fail "the check says: $(cat "$box/out")"
echo "notices: as expected"
