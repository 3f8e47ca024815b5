#!/usr/bin/env bash
# scripts/make-msi on a stand-in program folder, its tables read back with msiinfo: the
# summary, the dual-purpose properties, registry values under HKMU only, folders only where
# a per-user install may write, the custom actions where they must run, the Windows launch
# condition, every file listed (the exe with its version), the same version upgraded, the
# shortcut's AppUserModelID, and component GUIDs that stay the same from one version to the
# next.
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
# A stand-in with a version resource's fixed part: its signature, then 2.2.2.0.
printf 'MZ\xbd\x04\xef\xfe\x00\x00\x01\x00\x02\x00\x02\x00\x00\x00\x02\x00' >"$app/norvane-diduviz-free.exe"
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
for want in 'ALLUSERS	2' 'MSIINSTALLPERUSER	1' 'MSIRMSHUTDOWN	2' 'ARPNOMODIFY	1' 'ARPNOREPAIR	1' \
  'ARPPRODUCTICON	norvane_diduviz.ico' 'ProductVersion	2.2.2' 'ProductLanguage	1036' \
  'ProductName	Norvane Diduviz Free' 'Manufacturer	Norvane Créations' \
  'UpgradeCode	{05E1178D-BA80-4B7E-9EAA-D87857BEAD24}'; do
  grep -qxF "$want" <<<"$props" || fail "no property '$want'"
done
[ "$(rows "$msi" Icon | col 1)" = norvane_diduviz.ico ] || fail "the icon is not in the Icon table"
[ "$(rows "$msi" Shortcut | col 9)" = norvane_diduviz.ico ] || fail "the shortcut has no icon"

# Each scope's state in its own hive: HKMU (root -1: HKCU per user, HKLM per machine), the
# program's own key, never an Uninstall entry.
reg=$(rows "$msi" Registry)
[ -n "$reg" ] || fail "no registry values"
[ "$(col 2 <<<"$reg" | sort -u)" = -1 ] || fail "registry roots: $(col 2 <<<"$reg" | sort -u | tr '\n' ' ')"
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

# Every file of the folder, once; the exe with its version, and without a file hash (that is
# for unversioned files).
[ "$(rows "$msi" File | wc -l)" = "$(find "$app" -type f | wc -l)" ] || fail "files: $(rows "$msi" File | col 3)"
exe_row=$(awk -F'\t' '$3 == "norvane-diduviz-free.exe"' <<<"$(rows "$msi" File)")
[ "$(cut -f5,6 <<<"$exe_row")" = $'2.2.2.0\t1036' ] || fail "the exe's File row: $exe_row"
! rows "$msi" MsiFileHash | col 1 | grep -qxF "$(cut -f1 <<<"$exe_row")" || fail "the exe has a file hash"

# Windows 10 1809 or later, read from the build number; an installed copy can be removed.
[ "$(awk -F'\t' '$1 == "WindowsBuild"' <<<"$(rows "$msi" RegLocator)")" = \
  $'WindowsBuild\t2\tSOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\tCurrentBuildNumber\t18' ] ||
  fail "the Windows build is not read from HKLM's 64-bit CurrentVersion: $(rows "$msi" RegLocator)"
rows "$msi" LaunchCondition | grep -qxF $'Installed OR WINDOWSBUILD >= 17763\tNorvane Diduviz Free demande Windows 10 version 1809 ou plus récente, ou Windows 11.' ||
  fail "no launch condition on the Windows build: $(rows "$msi" LaunchCondition)"
# The shortcut carries the AppUserModelID the program sets for itself.
app_id=$(sed -n 's/^set(NDF_APP_USER_MODEL_ID "\(.*\)")$/\1/p' "$src/CMakeLists.txt")
[ "$(rows "$msi" MsiShortcutProperty | cut -f2-4)" = "StartMenuShortcut	System.AppUserModel.ID	$app_id" ] ||
  fail "the shortcut's properties: $(rows "$msi" MsiShortcutProperty)"

# The actions in order: the installed version's folder from its records, then the per-user
# folder, before CostFinalize resolves the folders (in both sequences: a UI install passes
# the folder on), ARPINSTALLLOCATION after it and before the product is registered, the
# older version removed right after InstallValidate.
for table in InstallUISequence InstallExecuteSequence; do
  seq=$(rows "$msi" $table)
  at() { awk -F'\t' -v a="$1" '$1 == a { print $3 }' <<<"$seq"; }
  when() { awk -F'\t' -v a="$1" '$1 == a { print $2 }' <<<"$seq"; }
  for a in AppSearch LaunchConditions SetUserRecordINSTALLDIR SetMachineRecordINSTALLDIR \
    SetPerUserINSTALLDIR CostFinalize; do
    [ -n "$(at "$a")" ] || fail "no $a in $table"
  done
  [ "$(at AppSearch)" -lt "$(at LaunchConditions)" ] &&
    [ "$(at AppSearch)" -lt "$(at SetUserRecordINSTALLDIR)" ] &&
    [ "$(at SetUserRecordINSTALLDIR)" -lt "$(at SetPerUserINSTALLDIR)" ] &&
    [ "$(at SetMachineRecordINSTALLDIR)" -lt "$(at SetPerUserINSTALLDIR)" ] &&
    [ "$(at SetPerUserINSTALLDIR)" -lt "$(at CostFinalize)" ] ||
    fail "actions out of order in $table:"$'\n'"$(sort -t$'\t' -k3 -n <<<"$seq")"
  # A folder given on the command line is never replaced.
  for a in SetUserRecordINSTALLDIR SetMachineRecordINSTALLDIR SetPerUserINSTALLDIR; do
    case $(when "$a") in "NOT INSTALLDIR AND "*) ;; *) fail "$a in $table overrides INSTALLDIR: $(when "$a")" ;; esac
  done
  [ "$(when SetPerUserINSTALLDIR)" = 'NOT INSTALLDIR AND NOT ALLUSERS' ] ||
    fail "the per-user folder is not conditioned on ALLUSERS"
done
seq=$(rows "$msi" InstallExecuteSequence)
for a in SetInstalledUserINSTALLDIR SetInstalledMachineINSTALLDIR SetARPINSTALLLOCATION \
  InstallValidate RemoveExistingProducts RegisterProduct; do
  [ -n "$(at "$a")" ] || fail "no $a in InstallExecuteSequence"
done
[ "$(at SetInstalledMachineINSTALLDIR)" -lt "$(at CostFinalize)" ] &&
  [ "$(at CostFinalize)" -lt "$(at SetARPINSTALLLOCATION)" ] &&
  [ "$(at SetARPINSTALLLOCATION)" -lt "$(at InstallValidate)" ] &&
  [ "$(at RemoveExistingProducts)" = $(($(at InstallValidate) + 1)) ] ||
  fail "actions out of order:"$'\n'"$(sort -t$'\t' -k3 -n <<<"$seq")"
[ "$(rows "$msi" CustomAction | col 2 | sort -u)" = 51 ] || fail "custom actions other than type 51"

# Upgrades find every version of the product; components keep their GUIDs across versions.
[ "$(rows "$msi" Upgrade | col 1 | sort -u)" = '{05E1178D-BA80-4B7E-9EAA-D87857BEAD24}' ] ||
  fail "the Upgrade table does not name the UpgradeCode"
# Older versions and this one are replaced (VersionMaxInclusive, 512, and MigrateFeatures);
# only a newer one is a downgrade (VersionMin exclusive, OnlyDetect).
upgrade=$(rows "$msi" Upgrade | cut -f2-7)
grep -qxF $'\t2.2.2\t\t513\t\tWIX_UPGRADE_DETECTED' <<<"$upgrade" &&
  grep -qxF $'2.2.2\t\t\t2\t\tWIX_DOWNGRADE_DETECTED' <<<"$upgrade" || fail "the Upgrade rows: $upgrade"
[ "$(rows "$msi" Component | cut -f1,2 | sort)" = "$(rows "$box/old.msi" Component | cut -f1,2 | sort)" ] ||
  fail "component GUIDs differ between 2.2.1 and 2.2.2"
echo "msi tables: as expected"
