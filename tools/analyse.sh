#!/bin/bash
# Static analysis of the plug-in's sources (src/): cppcheck, then clang-tidy
# from the compile database of the clang build. Any finding fails the run.
# A finding that is wrong is suppressed at its line, with the reason:
#   // cppcheck-suppress <id> ; <reason>
#   // NOLINT(<check>): <reason>
#
#   tools/analyse.sh [CLANG_BUILD_DIR]     (default build/clang; JOBS=n)
#
# The build tree must be configured with CMAKE_EXPORT_COMPILE_COMMANDS=ON
# (make test does so); its sources need not be built.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/clang}")
jobs=${JOBS:-$(nproc)}
cd "$root"

if [ ! -f "$build/compile_commands.json" ]; then
    echo "analyse: no compile_commands.json in $build; configure the clang build first" >&2
    exit 2
fi

mapfile -t sources < <(find src -name '*.cpp' | sort)
status=0

echo "cppcheck: ${#sources[@]} files"
# The definitions are the build's own; cppcheck checks this one configuration.
cppcheck --quiet --error-exitcode=1 --inline-suppr --template=gcc \
    --enable=warning,performance,portability --std=c++20 --language=c++ \
    --library=windows --library=tools/analysis/mingw.cfg \
    -Iinclude -Isrc -D_WIN32 -D_WIN64 -D__GNUC__ \
    -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0601 \
    "${sources[@]}" || status=1

echo "clang-tidy: ${#sources[@]} files, $jobs at a time"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
tidy_one() {
    local log="$2/$(echo "$1" | tr / _).log"
    if clang-tidy-14 --quiet --config-file=tools/analysis/clang-tidy.yaml -p "$3" "$1" >"$log" 2>&1; then
        rm -f "$log"
    else
        grep -v '^[0-9]* warnings\? generated\.$' "$log" || true
        return 1
    fi
}
export -f tidy_one
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} bash -c 'tidy_one "$@"' _ {} "$logs" "$build" || status=1

if [ $status -eq 0 ]; then echo "analyse: no findings"; else echo "analyse: findings above" >&2; fi
exit $status
