#!/bin/sh
# The shipped binaries are hardened: address randomisation with high entropy
# and no execution of data (the PE's DllCharacteristics), stack canaries and
# the checked forms of the copying functions (the stack protector's and
# _FORTIFY_SOURCE's routines, linked in only when the code calls them).
#   check-hardening.sh OBJDUMP NM PDBUTIL BINARY[=SYMBOLS]...
# SYMBOLS is the file whose symbols stand for the binary's, since the DLL
# ships without a symbol table: its PDB (read with PDBUTIL) or its DWARF
# file.
set -eu
objdump=$1
nm=$2
pdbutil=$3
shift 3
status=0
for item in "$@"; do
    binary=${item%%=*}
    symbols=${item#*=}
    name=$(basename "$binary")
    bad=0
    flags=$("$objdump" -p "$binary" | sed -n 's/^DllCharacteristics[[:space:]]*//p')
    [ -n "$flags" ] || { echo "$name: no DllCharacteristics"; status=1; continue; }
    # HIGH_ENTROPY_VA 0x20, DYNAMIC_BASE 0x40, NX_COMPAT 0x100.
    for bit in 0x20:HIGH_ENTROPY_VA 0x40:DYNAMIC_BASE 0x100:NX_COMPAT; do
        if [ $(( 0x$flags & ${bit%%:*} )) -eq 0 ]; then
            echo "$name: not ${bit#*:} (DllCharacteristics 0x$flags)"
            bad=1
        fi
    done
    case $symbols in
        *.pdb) table=$("$pdbutil" dump --publics "$symbols" 2>/dev/null | sed -n 's/.*S_PUB32 .*`\(.*\)`$/ \1/p') ;;
        *) table=$("$nm" "$symbols" 2>/dev/null || true) ;;
    esac
    for symbol in __stack_chk_fail __stack_chk_guard __memcpy_chk; do
        if ! printf '%s\n' "$table" | grep -q " $symbol\$"; then
            echo "$name: no $symbol: built without the stack protector or _FORTIFY_SOURCE"
            bad=1
        fi
    done
    if [ $bad -eq 0 ]; then
        echo "$name: DllCharacteristics 0x$flags, stack protector and checked copies"
    else
        status=1
    fi
done
exit $status
