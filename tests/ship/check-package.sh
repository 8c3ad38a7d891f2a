#!/bin/sh
# Builds the release package from this build tree, unpacks it in an empty
# folder and runs its trial program there, under Wine, against the DLL
# beside it:
#   check-package.sh MAKE_DIST BUILD_DIR VERSION_FILE WINE_RUN
set -eu
make_dist=$1
build=$2
version=$(head -n 1 "$3")
wine_run=$4

work=$(mktemp -d "$build/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

zip_file=$("$make_dist" "$build" "$work/out")
name=BDA_Kelvora-$version-win64
[ "$zip_file" = "$work/out/$name.zip" ] || fail "package is $zip_file, expected $name.zip"

mkdir "$work/clean"
unzip -q "$zip_file" -d "$work/clean"
[ "$(ls -A "$work/clean")" = "$name" ] || fail "the archive holds more than the folder $name: $(ls -A "$work/clean")"
package=$work/clean/$name

# Exactly these files, each listed in SHA256SUMS with its right sum.
expected_files="BDA_Kelvora.dll
BDA_Kelvora.dll.debug
CHANGELOG.md
README.md
SHA256SUMS
docs/host-integration.md
include/BdaExt.h
plugin_probe.exe"
files=$(cd "$package" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$files" = "$expected_files" ] || fail "package files differ:
$files"
summed=$(sed 's/^[0-9a-f]*  //' "$package/SHA256SUMS" | LC_ALL=C sort)
[ "$summed" = "$(echo "$expected_files" | grep -vx SHA256SUMS)" ] || fail "SHA256SUMS lists:
$summed"
(cd "$package" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
cmp -s "$package/BDA_Kelvora.dll" "$build/bin/BDA_Kelvora.dll" || fail "the packaged DLL is not the built one"

# The trial program, started in the package folder, finds the DLL beside it.
output=$(cd "$package" && "$wine_run" ./plugin_probe.exe 2>&1) || fail "plugin_probe.exe failed:
$output"
echo "$output"
for export in BdaExt_CreateInstanceParams BdaExt_DestroyInstance BdaExt_GetOfflineInfo; do
    echo "$output" | grep -q "$export" || fail "the trial program did not reach $export"
done
echo "$output" | grep -q 'BdaExt_GetOfflineInfo -> true' || fail "no capability record"
echo "package $name: ok"
