#!/usr/bin/env bash
# scripts/make-msi on a stand-in program folder, its tables read back with msiinfo: the
# summary, the dual-purpose properties, registry values under HKCU only, folders only where
# a per-user install may write, the custom actions where they must run, every file listed,
# and component GUIDs that stay the same from one version to the next.
set -euo pipefail
src=$1
for tool in wixl msiinfo /usr/bin/python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "msi tables: SKIPPED, no $tool"; exit 77; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Libmsi", "1.0")' 2>/dev/null ||
  { echo "msi tables: SKIPPED, no gir1.2-libmsi-1.0"; exit 77; }
box=$(mktemp -d "${TMPDIR:-/tmp}/ndf-msi-tables-XXXXXX")
trap 'rm -rf "$box"' EXIT
fail() { echo "msi tables: $*" >&2; exit 1; }

app=$box/app
mkdir -p "$app/assets/sounds" "$app/assets/icons" "$app/translations"
printf 'MZ' >"$app/norvane-diduviz-free.exe"
for s in click tab; do printf 'RIFF' >"$app/assets/sounds/$s.wav"; done
cp "$src/assets/icons/norvane_diduviz.ico" "$app/assets/icons/"
printf 'qm' >"$app/translations/qtbase_fr.qm"
"$src/scripts/make-msi" "$app" 2.2.2 "$box/new.msi" 2>/dev/null
"$src/scripts/make-msi" "$app" 2.2.1 "$box/old.msi" 2>/dev/null
msi=$box/new.msi
# Exporting a table with binary columns (Icon) writes them under the current folder: the box.
rows() { (cd "$box" && msiinfo export "$1" "$2") | tail -n +4 | tr -d '\r'; }
col() { awk -F'\t' -v c="$1" '{ print $c }'; }

summary=$(msiinfo suminfo "$msi")
grep -qx 'Template: x64;1036' <<<"$summary" || fail "template: $(grep Template <<<"$summary")"
grep -q '^Source: 10 ' <<<"$summary" || fail "Word Count: $(grep Source <<<"$summary")"

props=$(rows "$msi" Property)
for want in 'ALLUSERS	2' 'MSIINSTALLPERUSER	1' 'ARPNOMODIFY	1' 'ARPNOREPAIR	1' \
  'ARPPRODUCTICON	norvane_diduviz.ico' 'ProductVersion	2.2.2' 'ProductLanguage	1036' \
  'ProductName	Norvane Diduviz Free' 'Manufacturer	Norvane Créations' \
  'UpgradeCode	{05E1178D-BA80-4B7E-9EAA-D87857BEAD24}'; do
  grep -qxF "$want" <<<"$props" || fail "no property '$want'"
done
[ "$(rows "$msi" Icon | col 1)" = norvane_diduviz.ico ] || fail "the icon is not in the Icon table"
[ "$(rows "$msi" Shortcut | col 9)" = norvane_diduviz.ico ] || fail "the shortcut has no icon"

# Per-user state only: HKCU (root 1), the program's own key, never an Uninstall entry.
reg=$(rows "$msi" Registry)
[ -n "$reg" ] || fail "no registry values"
[ "$(col 2 <<<"$reg" | sort -u)" = 1 ] || fail "registry roots: $(col 2 <<<"$reg" | sort -u | tr '\n' ' ')"
[ "$(col 3 <<<"$reg" | sort -u)" = 'Software\Norvane Créations\Norvane Diduviz Free' ] ||
  fail "registry keys: $(col 3 <<<"$reg" | sort -u)"
# Folders: the program's (under ProgramFiles64Folder, per-user redirected) and the Start menu.
dirs=$(rows "$msi" Directory)
for d in $(col 1 <<<"$dirs"); do
  case $d in TARGETDIR | ProgramFiles64Folder | ProgramMenuFolder | INSTALLDIR | d_*) ;;
    *) fail "a folder outside the program's and the Start menu's: $d" ;; esac
done
[ "$(awk -F'\t' '$1 == "INSTALLDIR" { print $2 "|" $3 }' <<<"$dirs")" = 'ProgramFiles64Folder|Norvane Diduviz Free' ] ||
  fail "INSTALLDIR is not Norvane Diduviz Free under ProgramFiles64Folder"

# Every file of the folder, once.
[ "$(rows "$msi" File | wc -l)" = "$(find "$app" -type f | wc -l)" ] || fail "files: $(rows "$msi" File | col 3)"

# The actions in order: the per-user folder and the installed version's folder before
# CostFinalize resolves the folders, ARPINSTALLLOCATION after it and before the product is
# registered, the older version removed after InstallValidate.
seq=$(rows "$msi" InstallExecuteSequence)
at() { awk -F'\t' -v a="$1" '$1 == a { print $3 }' <<<"$seq"; }
for a in AppSearch SetPerUserINSTALLDIR SetInstalledINSTALLDIR CostFinalize SetARPINSTALLLOCATION \
  InstallValidate RemoveExistingProducts RegisterProduct; do
  [ -n "$(at "$a")" ] || fail "no $a in InstallExecuteSequence"
done
[ "$(at AppSearch)" -lt "$(at SetInstalledINSTALLDIR)" ] &&
  [ "$(at SetPerUserINSTALLDIR)" -lt "$(at SetInstalledINSTALLDIR)" ] &&
  [ "$(at SetInstalledINSTALLDIR)" -lt "$(at CostFinalize)" ] &&
  [ "$(at CostFinalize)" -lt "$(at SetARPINSTALLLOCATION)" ] &&
  [ "$(at SetARPINSTALLLOCATION)" -lt "$(at InstallValidate)" ] &&
  [ "$(at InstallValidate)" -lt "$(at RemoveExistingProducts)" ] ||
  fail "actions out of order:"$'\n'"$(sort -t$'\t' -k3 -n <<<"$seq")"
[ "$(awk -F'\t' '$1 == "SetPerUserINSTALLDIR" { print $2 }' <<<"$seq")" = 'NOT ALLUSERS' ] ||
  fail "the per-user folder is not conditioned on ALLUSERS"
[ "$(rows "$msi" CustomAction | col 2 | sort -u)" = 51 ] || fail "custom actions other than type 51"

# Upgrades find every version of the product; components keep their GUIDs across versions.
[ "$(rows "$msi" Upgrade | col 1 | sort -u)" = '{05E1178D-BA80-4B7E-9EAA-D87857BEAD24}' ] ||
  fail "the Upgrade table does not name the UpgradeCode"
[ "$(rows "$msi" Component | cut -f1,2 | sort)" = "$(rows "$box/old.msi" Component | cut -f1,2 | sort)" ] ||
  fail "component GUIDs differ between 2.2.1 and 2.2.2"
echo "msi tables: as expected"
