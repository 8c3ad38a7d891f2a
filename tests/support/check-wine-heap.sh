#!/bin/sh
# A Windows program started by the build's Wine wrapper has its loader's heap
# right behind the loader (mapped at 0x7d000000), wholly below the page that
# Wine must map at 0x7ffe0000 for Windows' shared user data. A heap placed at
# random would cover that page now and then, and the program would end before
# it ran.
#   check-wine-heap.sh <wine-run.sh>
# Exit 77 (skipped) where the system does not let a process turn address
# randomisation off; under CI (CI set) that fails instead, since the wrapper
# then runs Wine with randomisation on and a start now and then fails unseen.
set -u
run=$1
if ! setarch "$(uname -m)" -R true 2>/dev/null; then
    if [ -n "${CI:-}" ]; then
        echo "FAILED: this system refuses setarch -R, so the Wine wrapper runs Wine with address randomisation on;"
        echo "about one Wine start in 5,000 then ends with exit status 1 before its program runs, and a test fails"
        echo "in a hundredth of a second with no output. Run CI where a process may turn randomisation off"
        echo "(a container profile that allows the personality system call)."
        exit 1
    fi
    echo "address randomisation cannot be turned off here: about one Wine start in 5,000 fails"
    exit 77
fi

# cmd.exe reads its input until this script closes it.
dir=$(mktemp -d)
mkfifo "$dir/input"
"$run" cmd.exe <"$dir/input" >/dev/null 2>&1 &
pid=$!
exec 3>"$dir/input"
trap 'exec 3>&-; wait "$pid"; rm -rf "$dir"' EXIT

# The wrapper's process becomes Wine's: read its map once Wine's loader has
# been executed and has made its first allocations.
tries=0
heap=""
while :; do
    if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = /usr/lib/wine/wine64 ]; then
        heap=$(grep '\[heap\]' "/proc/$pid/maps" 2>/dev/null | head -n 1 | cut -d' ' -f1)
        [ -n "$heap" ] && break
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
        echo "FAILED: no Wine process with a heap within 20 s"
        exit 1
    fi
    sleep 0.1
done

start=$((0x${heap%-*}))
end=$((0x${heap#*-}))
if [ "$start" -ge $((0x7e000000)) ] || [ "$end" -gt $((0x7ffe0000)) ]; then
    printf 'FAILED: the loader heap lies at %s, not within 16 MiB behind the loader and below 0x7ffe0000\n' "$heap"
    exit 1
fi
echo "the loader heap lies at $heap"
