#!/bin/sh
# Builds the release package from this build tree, unpacks it in an empty
# folder and runs the trial host's built-in scenario there, under Wine,
# against the DLL beside it; builds the sample host there with its CMake file
# and the mingw compiler and runs it; checks the shipped binaries' hardening
# (PDBUTIL reads the DLL's PDB):
#   check-package.sh MAKE_DIST BUILD_DIR SOURCE_DIR WINE_RUN MINGW_CXX CMAKE PDBUTIL
set -eu
make_dist=$1
build=$2
source=$3
wine_run=$4
mingw_cxx=$5
cmake=$6
pdbutil=$7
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
                     docs/detail-log.md docs/host-integration.md include/BdaExt.h logread.exe trialhost.exe "$scenarios" \
                     samples/CMakeLists.txt samples/SampleHost.cpp | LC_ALL=C sort)
files=$(cd "$package" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$files" = "$expected_files" ] || fail "package files differ:
$files"
summed=$(tr -d '\r' < "$package/SHA256SUMS" | sed 's/^[0-9a-f]*  //' | LC_ALL=C sort)
[ "$summed" = "$(echo "$expected_files" | grep -vx SHA256SUMS)" ] || fail "SHA256SUMS lists:
$summed"
(cd "$package" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
cmp -s "$package/BDA_Kelvora.dll" "$build/bin/BDA_Kelvora.dll" || fail "the packaged DLL is not the built one"
"$source/tests/ship/check-hardening.sh" x86_64-w64-mingw32-objdump x86_64-w64-mingw32-nm "$pdbutil" \
    "$package/BDA_Kelvora.dll=$package/BDA_Kelvora.pdb" "$package/trialhost.exe" "$package/logread.exe" ||
    fail "a packaged binary is not hardened"

# The text files as Windows keeps them: every line, the last included, ended
# by CR LF, and the same text as the sources otherwise.
for text in README.md CHANGELOG.md SHA256SUMS docs/detail-log.md docs/host-integration.md include/BdaExt.h \
            samples/CMakeLists.txt samples/SampleHost.cpp $scenarios; do
    [ -s "$package/$text" ] || fail "$text is empty"
    awk 'BEGIN { bad = 0 } !/[^\r]\r$|^\r$/ { bad = 1 } END { exit bad }' "$package/$text" ||
        fail "$text has a line not ended by one CR LF"
    [ "$(tail -c 2 "$package/$text" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$text does not end with CR LF"
done
tr -d '\r' < "$package/docs/host-integration.md" | cmp -s - "$source/docs/host-integration.md" ||
    fail "the packaged guide is not the source's with CR LF"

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

# The sample host, built from the package folder with its CMake file as a
# host developer builds it, warnings as errors, and run against the DLL that
# the build copies beside it. Its fake tuner prints each call the plug-in
# makes; the guide shows that run, and its checklist names the calls in the
# order they come.
"$cmake" -S "$package/samples" -B "$work/sample" -G Ninja -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_CXX_COMPILER="$mingw_cxx" -DCMAKE_CXX_FLAGS="-Wpedantic -Werror" > "$work/sample.log" 2>&1 &&
    "$cmake" --build "$work/sample" >> "$work/sample.log" 2>&1 || { cat "$work/sample.log"; fail "the sample host does not build"; }
status=0
sample=$(cd "$work/sample" && "$wine_run" ./SampleHost.exe 2>&1) || status=$?
sample=$(printf "%s\n" "$sample" | tr -d '\r')
printf "%s\n" "$sample"
[ $status -eq 0 ] || fail "SampleHost.exe ended with $status"
printf "%s\n" "$sample" | grep -qxF 'BdaExt_GetOfflineInfo -> true: 21 00 00 00 00 00 00 00 01 01 01 01 01 00 01 00 FF FF FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00' ||
    fail "the sample host did not read the capability record"
guide=$(tr -d '\r' < "$package/docs/host-integration.md")
checklist=$(printf "%s\n" "$guide" | awk '/^## / { on = ($0 == "## What the plug-in calls on the host'"'"'s objects") } on')
[ -n "$checklist" ] || fail "the guide has no section \"What the plug-in calls on the host's objects\""
shown=$(printf "%s\n" "$checklist" | awk '/^```/ { if (on) exit; if ($0 == "```text") on = 1; next } on')
recorded=$(printf "%s\n" "$sample" | sed -n '/^BdaExt_CreateInstanceParams$/,$p')
[ -n "$shown" ] && [ "$shown" = "$recorded" ] || fail "the guide shows the sample's run as:
$shown
but it printed:
$recorded"
# Each call recorded, at its first coming, is named in the checklist's tables
# behind the one recorded before it.
tables=$(printf "%s\n" "$checklist" | grep '^|' | tr '\n' ' ')
printf "%s\n" "$recorded" | sed -n 's/^  > [a-z]* *//p' |
    sed 's/^\(QueryInterface([A-Za-z_]*)\).*/\1/; s/^\([A-Za-z_]*\)(.*/\1/' | awk '!seen[$0]++' > "$work/calls"
[ -s "$work/calls" ] || fail "the sample recorded no call"
TABLES=$tables awk '{ at = index(substr(ENVIRON["TABLES"], from + 1), $0)
                      if (at == 0) { print "the checklist does not name " $0 " after " last; exit 1 }
                      from += at; last = $0 }' "$work/calls" >&2 || fail "the guide's checklist differs from the calls recorded"
echo "package $name: ok"
