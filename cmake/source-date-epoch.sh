#!/bin/sh
# Writes the time of the shipped binaries, in seconds since 1970, to FILE:
# SOURCE_DATE_EPOCH when it is set, else the last commit's time. The file is
# rewritten only when the time changes, so that only then the binaries are
# linked again.
#   source-date-epoch.sh SOURCE_DIR FILE
set -eu
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$1" log -1 --format=%ct 2>/dev/null || echo 0)}
if [ ! -f "$2" ] || [ "$(cat "$2")" != "$epoch" ]; then
    echo "$epoch" > "$2"
fi
