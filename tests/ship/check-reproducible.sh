#!/bin/sh
# What makes the release package reproducible, checked on the built files:
# the DLL and the trial host carry the last commit's time (or
# SOURCE_DATE_EPOCH) as their PE time stamp, in the file header and in the
# debug directory; no file of the package, nor the archive, holds the path of
# the source or the build folder; and packing again gives the same archive.
#   check-reproducible.sh MAKE_DIST BUILD_DIR SOURCE_DIR LLVM_READOBJ
set -eu
make_dist=$1
build=$(cd "$2" && pwd)
source=$(cd "$3" && pwd)
readobj=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "$build/reproducible-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct)}
zip_file=$("$make_dist" "$build" "$work/first")
again=$("$make_dist" "$build" "$work/second")
cmp "$zip_file" "$again" || fail "packing the same build twice gave two archives"
mkdir "$work/clean"
unzip -q "$zip_file" -d "$work/clean"
package=$(find "$work/clean" -mindepth 1 -maxdepth 1 -type d)

# The PE time stamps: the file header's and every debug directory entry's.
for binary in BDA_Kelvora.dll trialhost.exe; do
    stamps=$("$readobj" --file-headers --coff-debug-directory "$package/$binary" |
             sed -n 's/^ *TimeDateStamp: .*(0x\([0-9A-Fa-f]*\))$/\1/p')
    [ -n "$stamps" ] || fail "$binary: no time stamp read"
    for stamp in $stamps; do
        [ "$((0x$stamp))" = "$epoch" ] || fail "$binary: time stamp $((0x$stamp)), the commit's is $epoch"
    done
    echo "$binary: time stamp $epoch ($(echo $stamps | wc -w) places)"
done

# No path of this machine's folders, with either kind of slash, as 8-bit or
# as UTF-16 text.
for folder in "$source" "$build"; do
    for form in "$folder" "$(printf '%s' "$folder" | tr / '\\\\')"; do
        for file in "$zip_file" $(find "$package" -type f); do
            if { strings -a -n 6 "$file"; strings -a -n 6 -el "$file"; } | grep -qF -- "$form"; then
                fail "${file#"$work"/}: holds the path $form"
            fi
        done
    done
done
echo "no path of $source or $build in $(find "$package" -type f | wc -l) files and the archive"
