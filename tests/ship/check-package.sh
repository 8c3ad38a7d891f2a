#!/bin/sh
# Builds the release package from this build tree, unpacks it in an empty
# folder and runs the trial host's built-in scenario there, under Wine,
# against the DLL beside it:
#   check-package.sh MAKE_DIST BUILD_DIR SOURCE_DIR WINE_RUN PDBUTIL
set -eu
make_dist=$1
build=$2
source=$3
wine_run=$4
pdbutil=$5
version=$(head -n 1 "$source/VERSION")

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

# Exactly these files, each listed in SHA256SUMS with its right sum; the
# scenarios are those kept with the trial host.
scenarios=$(cd "$source/tools/trialhost/scenarios" && ls | sed 's|^|scenarios/|')
[ -n "$scenarios" ] || fail "no scenarios kept with the trial host"
expected_files=$(printf '%s\n' BDA_Kelvora.dll BDA_Kelvora.dll.debug BDA_Kelvora.pdb CHANGELOG.md README.md SHA256SUMS \
                     docs/host-integration.md include/BdaExt.h logread.exe trialhost.exe "$scenarios" | LC_ALL=C sort)
files=$(cd "$package" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$files" = "$expected_files" ] || fail "package files differ:
$files"
summed=$(sed 's/^[0-9a-f]*  //' "$package/SHA256SUMS" | LC_ALL=C sort)
[ "$summed" = "$(echo "$expected_files" | grep -vx SHA256SUMS)" ] || fail "SHA256SUMS lists:
$summed"
(cd "$package" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
cmp -s "$package/BDA_Kelvora.dll" "$build/bin/BDA_Kelvora.dll" || fail "the packaged DLL is not the built one"
"$source/tests/ship/check-hardening.sh" x86_64-w64-mingw32-objdump x86_64-w64-mingw32-nm "$pdbutil" \
    "$package/BDA_Kelvora.dll=$package/BDA_Kelvora.pdb" "$package/trialhost.exe" "$package/logread.exe" ||
    fail "a packaged binary is not hardened"

# The trial host, started in the package folder with no arguments, runs its
# built-in scenario against the DLL beside it and keeps its work folder there.
status=0
output=$(cd "$package" && "$wine_run" ./trialhost.exe 2>&1) || status=$?
printf "%s\n" "$output"
[ $status -eq 0 ] || fail "trialhost.exe ended with $status"
expect() {
    printf "%s\n" "$output" | grep -qF -- "$1" || fail "the trial host's output lacks: $1"
}
expect "plug-in   "
printf "%s\n" "$output" | grep -F "plug-in   " | grep -qF "\\$name\\BDA_Kelvora.dll" || fail "the trial host did not load the packaged DLL"
expect "BdaExt_CreateInstanceParams -> instance"
expect "host command: "
expect "BdaExt_DestroyInstance: instance destroyed"
expect "scenario done"
[ -s "$package/trialhost-work/Logs/BDA_Kelvora.log" ] || fail "no log in the package folder's trialhost-work"

# The log reader, in the package folder, on the log the trial host left there.
summary=$(cd "$package" && "$wine_run" ./logread.exe 'trialhost-work\Logs\BDA_Kelvora.log' 2>&1) || fail "logread.exe ended with $?"
printf "%s\n" "$summary"
for text in " in 1 run, 0 not recognised," "Instance #1, attached at line 3" "launch filter   the capture filter" \
            "4 bytes, type 5, repeat 1: sent to the driver" "commands: Mute, VOL+ x3, Info"; do
    printf "%s\n" "$summary" | grep -qF -- "$text" || fail "logread.exe's summary lacks: $text"
done
echo "package $name: ok"
