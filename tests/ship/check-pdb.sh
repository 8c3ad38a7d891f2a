#!/bin/sh
# The DLL's PDB as a Windows debugger reads it, read here with llvm-pdbutil:
# the DLL's debug directory names it by its file name alone and carries its
# GUID and age; the three exports and every slot of the instance are there as
# functions with source lines in our sources, found by their readable names,
# while the public symbols carry the Itanium names.
#   check-pdb.sh LLVM_PDBUTIL LLVM_READOBJ DLL PDB
set -eu
pdbutil=$1
readobj=$2
dll=$3
pdb=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The DLL's CodeView record: one, naming BDA_Kelvora.pdb with no folder.
"$readobj" --coff-debug-directory "$dll" > "$work/debugdir"
[ "$(grep -c 'Type: CodeView' "$work/debugdir")" = 1 ] || fail "the DLL has not exactly one CodeView debug entry"
pdb_name=$(sed -n 's/^ *PDBFileName: //p' "$work/debugdir")
[ "$pdb_name" = BDA_Kelvora.pdb ] || fail "the DLL names its PDB \"$pdb_name\", not BDA_Kelvora.pdb"
# The GUID's bytes as the record holds them (Data1, Data2, Data3 little-endian).
dll_guid=$(sed -n 's/^ *PDBGUID: (\(.*\))$/\1/p' "$work/debugdir" |
           awk '{ printf "%s%s%s%s-%s%s-%s%s-%s%s-%s%s%s%s%s%s", $4,$3,$2,$1, $6,$5, $8,$7, $9,$10, $11,$12,$13,$14,$15,$16 }')
dll_age=$(sed -n 's/^ *PDBAge: //p' "$work/debugdir")

"$pdbutil" dump -summary "$pdb" > "$work/summary"
pdb_guid=$(sed -n 's/^ *GUID: {\(.*\)}$/\1/p' "$work/summary")
pdb_age=$(sed -n 's/^ *Age: //p' "$work/summary")
[ -n "$pdb_guid" ] && [ "$dll_guid" = "$pdb_guid" ] || fail "GUID: the DLL's $dll_guid, the PDB's $pdb_guid"
[ -n "$pdb_age" ] && [ "$dll_age" = "$pdb_age" ] || fail "age: the DLL's $dll_age, the PDB's $pdb_age"
grep -q 'Has Debug Info: true' "$work/summary" || fail "the PDB has no debug information"

"$pdbutil" dump -publics "$pdb" > "$work/publics"
"$pdbutil" dump -symbols "$pdb" > "$work/symbols"
"$pdbutil" dump -l "$pdb" > "$work/lines"
"$pdbutil" dump -globals "$pdb" > "$work/globals"
# The line blocks of our sources, one a line: file, first offset, end.
awk '/^Mod /      { file = ""; next }
     /^[^ ]/      { file = ($1 ~ /^src\\/) ? $1 : ""; next }
     /^  0001:/   { if (file != "") { split(substr($1, 6), r, "-"); sub(",", "", r[2]); print file, r[1], r[2] } }' \
    "$work/lines" | while read -r file first end; do printf "%s %d %d\n" "$file" "$((0x$first))" "$((0x$end))"; done > "$work/blocks"

# lines_of FUNCTION: the source file whose lines cover FUNCTION's start.
lines_of() {
    offset=$(awk -v name="\`$1\`" 'found { if (match($0, /addr = 0001:[0-9]+/)) print substr($0, RSTART + 12, RLENGTH - 12); exit }
                                    /S_GPROC32 / && index($0, name) { found = 1 }' "$work/symbols")
    [ -n "$offset" ] || return 1
    awk -v at="$offset" '{ if (at + 0 >= $2 + 0 && at + 0 < $3 + 0) { print $1; exit } }' "$work/blocks"
}

for export in BdaExt_CreateInstanceParams BdaExt_DestroyInstance BdaExt_GetOfflineInfo; do
    grep -qF "S_PUB32 [size = " "$work/publics" && grep -qF "\`$export\`" "$work/publics" ||
        fail "$export is not a public symbol of the PDB"
done
for function in BdaExt_CreateInstanceParams BdaExt_DestroyInstance BdaExt_GetOfflineInfo \
    CKelvoraBdaExt::GetInfo CKelvoraBdaExt::ReservedCall1 CKelvoraBdaExt::ReservedCall2 \
    CKelvoraBdaExt::SetChannel CKelvoraBdaExt::ReservedQuery4 CKelvoraBdaExt::DoDiseqCommand \
    CKelvoraBdaExt::ReservedSwitch6 CKelvoraBdaExt::CI_EnableCI CKelvoraBdaExt::CI_IsEnabled \
    CKelvoraBdaExt::CI_OpenMmi CKelvoraBdaExt::CI_CloseMmi CKelvoraBdaExt::CI_MmiAnswer \
    CKelvoraBdaExt::OnSectionData CKelvoraBdaExt::ReservedQuery13 CKelvoraBdaExt::ReservedQuery14 \
    CKelvoraBdaExt::ReservedQuery15 CKelvoraBdaExt::ReservedQuery16 CKelvoraBdaExt::ScalarDeletingDestructor; do
    file=$(lines_of "$function") || fail "$function is no function of the PDB"
    [ -n "$file" ] || fail "$function has no source lines in the PDB"
    # Found by its readable name, as a debugger's breakpoint by name finds it.
    grep -F "S_PROCREF [size = " "$work/globals" | grep -qF "\`$function\`" ||
        fail "$function is not among the PDB's global procedure references"
    printf "%s: %s\n" "$function" "$file"
done
# The public symbols carry the Itanium names that the package's README shows.
grep -qF '`_ZN14CKelvoraBdaExt11CI_EnableCIEh`' "$work/publics" ||
    fail "the public symbol of CKelvoraBdaExt::CI_EnableCI is not _ZN14CKelvoraBdaExt11CI_EnableCIEh"
echo "PDB $(basename "$pdb"): GUID {$pdb_guid}, age $pdb_age, matches $(basename "$dll")"
