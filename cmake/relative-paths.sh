#!/bin/bash
# Runs a compile or link command of the shipped binaries with the paths of
# this machine taken out, so that the same commit gives the same bytes in any
# folder: every argument that names the build tree or the source tree names
# it relative to the build tree instead (the command runs there), since the
# compiler writes its command line into the CodeView debug information and
# the linker its own into the PDB.
# - compile: the debug information also names the sources relative to the top
#   of the source tree, and the compilation folder as ".";
# - link EPOCH_FILE: the PE time stamp is the time in EPOCH_FILE (the last
#   commit's, or SOURCE_DATE_EPOCH).
#   relative-paths.sh SOURCE_DIR BUILD_DIR compile COMMAND ARGS...
#   relative-paths.sh SOURCE_DIR BUILD_DIR link EPOCH_FILE COMMAND ARGS...
set -eu
source_dir=$1
build_dir=$2
mode=$3
shift 3
source_from_build=$(realpath --relative-to="$build_dir" "$source_dir")

added=()
case $mode in
    compile) added=("-ffile-compilation-dir=." "-fdebug-prefix-map=$source_from_build/=") ;;
    link) added=("-Wl,--Xlink=-timestamp:$(cat "$1")"); shift ;;
    *) echo "relative-paths.sh: unknown mode $mode" >&2; exit 2 ;;
esac

args=()
for arg in "$@"; do
    arg=${arg//"$build_dir/"/}
    arg=${arg//"$source_dir/"/"$source_from_build/"}
    args+=("$arg")
done
exec "${args[@]}" "${added[@]}"
