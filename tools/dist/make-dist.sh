#!/bin/sh
# Packs a built tree into BDA_Kelvora-<version>-win64.zip:
#   make-dist.sh BUILD_DIR OUT_DIR
# BUILD_DIR is the clang build, whose binaries ship. The archive holds one
# folder of the same name with the DLL, its PDB and its DWARF debug
# information, the host contract, the trial host with its scenarios, the
# sample host's source, the package's README, the guide, the change log and
# SHA256SUMS over all of them; the text files with CR LF line ends.
# Its entries are sorted and dated to the build's time stamp (the last commit,
# or SOURCE_DATE_EPOCH), so the same commit gives the same archive.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR OUT_DIR" >&2
    exit 2
fi
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "$1" && pwd)/bin
mkdir -p "$2"
out=$(cd "$2" && pwd)

version=$(head -n 1 "$top/VERSION")
name=BDA_Kelvora-$version-win64
zip_file=$out/$name.zip

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/$name
mkdir -p "$root"

# put SOURCE DESTINATION: one file, DESTINATION below the package folder.
put() {
    if [ ! -f "$1" ]; then
        echo "missing: $1 (build first)" >&2
        exit 1
    fi
    mkdir -p "$root/$(dirname "$2")"
    cp "$1" "$root/$2"
}

put "$bin/BDA_Kelvora.dll" BDA_Kelvora.dll
put "$bin/BDA_Kelvora.pdb" BDA_Kelvora.pdb
put "$bin/BDA_Kelvora.dll.debug" BDA_Kelvora.dll.debug
put "$top/include/BdaExt.h" include/BdaExt.h
put "$top/tools/dist/README.md" README.md
put "$top/CHANGELOG.md" CHANGELOG.md
put "$top/docs/host-integration.md" docs/host-integration.md
put "$top/docs/detail-log.md" docs/detail-log.md
# The trial host runs against the DLL beside it; its scenarios go with it.
put "$bin/trialhost.exe" trialhost.exe
# The binaries' time stamp, which objcopy writes anew into the trial host.
epoch_file=$(cd "$1" && pwd)/source-date-epoch
if [ -f "$epoch_file" ]; then
    epoch=$(cat "$epoch_file")
else
    epoch=${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)}
fi
# A trial program needs no debugger: it goes without its debug information.
SOURCE_DATE_EPOCH=$epoch x86_64-w64-mingw32-objcopy --strip-debug "$root/trialhost.exe"
# logread.exe, the log reader for support staff, also without its debug
# information.
put "$bin/logread.exe" logread.exe
SOURCE_DATE_EPOCH=$epoch x86_64-w64-mingw32-objcopy --strip-debug "$root/logread.exe"
for scenario in "$top"/tools/trialhost/scenarios/*; do
    put "$scenario" "scenarios/$(basename "$scenario")"
done
# The sample host: one source file and its CMake file.
put "$top/samples/SampleHost.cpp" samples/SampleHost.cpp
put "$top/samples/CMakeLists.txt" samples/CMakeLists.txt

# Text files as Windows keeps them: every line ended by CR LF.
crlf() {
    sed 's/\r*$/\r/' "$1" > "$1.crlf" && mv "$1.crlf" "$1"
}
for text in "$root"/README.md "$root"/CHANGELOG.md "$root"/docs/host-integration.md "$root"/docs/detail-log.md "$root"/include/BdaExt.h \
            "$root"/samples/* "$root"/scenarios/*; do
    crlf "$text"
done

(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum) > "$stage/SHA256SUMS"
crlf "$stage/SHA256SUMS"
mv "$stage/SHA256SUMS" "$root/SHA256SUMS"

find "$root" -exec touch -h -d "@$epoch" {} +

rm -f "$zip_file"
(cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$zip_file")
echo "$zip_file"
