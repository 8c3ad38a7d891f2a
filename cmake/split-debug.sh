#!/bin/sh
# Moves the DWARF debug information of a linked binary into BINARY.debug and
# leaves in the binary a link to that file (its name and checksum). objcopy
# writes the PE time stamp anew: with EPOCH_FILE it is the time there (the
# shipped binaries' time stamp), with - the time now.
#   split-debug.sh OBJCOPY BINARY EPOCH_FILE|-
set -eu
objcopy=$1
binary=$2
if [ "$3" != - ]; then
    SOURCE_DATE_EPOCH=$(cat "$3")
    export SOURCE_DATE_EPOCH
fi
"$objcopy" --only-keep-debug "$binary" "$binary.debug"
"$objcopy" --strip-debug --strip-unneeded --add-gnu-debuglink="$binary.debug" "$binary"
