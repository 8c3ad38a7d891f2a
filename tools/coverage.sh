#!/bin/bash
# What the tests run of src/ and tools/: runs the suites of the two coverage
# trees that make coverage builds (the GCC build under Wine and the native
# one, both with gcov's counters) and reads their counts with gcovr into one
# report: HTML with every line's branches, and a summary of one line a file.
#
#   tools/coverage.sh [COVERAGE_DIR]    (default build/coverage; JOBS=n, WINE_JOBS=n)
#
# COVERAGE_DIR holds the trees wine/ and native/, built; the report goes to
# COVERAGE_DIR/report/index.html, the summary to COVERAGE_DIR/summary.txt.
# Counts of earlier runs are removed first. A failing test fails the run, but
# only after the report is written.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath "${1:-$root/build/coverage}")
jobs=${JOBS:-$(nproc)}
wine_jobs=${WINE_JOBS:-$((jobs * 2))}
cd "$root"

for tree in wine native; do
    if [ ! -f "$out/$tree/CTestTestfile.cmake" ]; then
        echo "coverage: no tree $out/$tree; make coverage configures and builds it" >&2
        exit 2
    fi
done

find "$out/wine" "$out/native" -name '*.gcda' -delete
status=0
(cd "$out/native" && ctest -j "$jobs" --output-on-failure --timeout 300) || status=1
(cd "$out/wine" && ctest -j "$wine_jobs" --output-on-failure --timeout 300) || status=1

# Each tree is read with the gcov of its own compiler. Branches that only
# exception handling makes (a call that may throw) and those of lines
# without code are left out: they are the compiler's, not the sources'.
# The Wine prefix is not searched: its drive Z: leads to the whole file
# system, other trees' counts included.
read_tree() {
    gcovr --root "$root" --object-directory "$out/$1" --gcov-executable "$2" \
        --filter src/ --filter tools/ --exclude-throw-branches --exclude-unreachable-branches \
        --exclude-directories '.*/wineprefix' -j "$jobs" --json "$out/$1.json" "$out/$1"
}
read_tree wine x86_64-w64-mingw32-gcov-posix
read_tree native gcov

# A function of one name that lies at different lines in the two trees (a
# class defined once for Windows and once for Linux) is kept as two, each
# named with its line: gcovr would refuse to add them up.
python3 - "$out/wine.json" "$out/native.json" <<'EOF'
import json
import sys

trees = [json.load(open(path)) for path in sys.argv[1:]]
lines = {}
for tree in trees:
    for f in tree["files"]:
        for function in f["functions"]:
            lines.setdefault((f["file"], function["name"]), set()).add(function["lineno"])
for path, tree in zip(sys.argv[1:], trees):
    for f in tree["files"]:
        for function in f["functions"]:
            if len(lines[(f["file"], function["name"])]) > 1:
                function["name"] += " (line %d)" % function["lineno"]
    with open(path, "w") as out:
        json.dump(tree, out)
EOF

rm -rf "$out/report"
mkdir -p "$out/report"
gcovr --root "$root" --add-tracefile "$out/wine.json" --add-tracefile "$out/native.json" \
    --html-details "$out/report/index.html" --html-title "BDA_Kelvora: what the tests run" \
    --csv "$out/summary.csv"

# One line a file: lines run of those with code, branches taken of those
# compiled, each with its share; then src/, tools/ and both.
awk -F, '
    function cell(covered, total) {
        return total == 0 ? sprintf("%9s %5s", "-", "") : sprintf("%9s %4d%%", covered "/" total, int(100 * covered / total))
    }
    function add(key) { lt[key] += $2; lc[key] += $3; bt[key] += $5; bc[key] += $6 }
    function row(name, key) { printf "%-44s %s %s\n", name, cell(lc[key], lt[key]), cell(bc[key], bt[key]) }
    NR == 1 { printf "%-44s %15s %15s\n", "File", "Lines", "Branches"; next }
    {
        printf "%-44s %s %s\n", $1, cell($3, $2), cell($6, $5)
        add(substr($1, 1, index($1, "/") - 1))
        add("all")
    }
    END { row("src/", "src"); row("tools/", "tools"); row("Total", "all") }
' "$out/summary.csv" >"$out/summary.txt"
cat "$out/summary.txt"
echo
echo "coverage: report $out/report/index.html, summary $out/summary.txt"
if [ "$status" != 0 ]; then
    echo "coverage: some tests failed (above); the report counts what ran" >&2
fi
exit "$status"
