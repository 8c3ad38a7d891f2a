#!/bin/sh
# Fuzzes one target for FUZZ_SECONDS (20 by default) on its corpus folder.
#   run-fuzz.sh <fuzz program> <corpus folder>
set -e
mkdir -p "$2"
exec "$1" -max_total_time="${FUZZ_SECONDS:-20}" -print_final_stats=1 "$2"
