#!/bin/sh
# The DLL imports only Windows system DLLs and exports exactly its three
# entry points, by their undecorated names.
objdump=$1
dll=$2
tables=$("$objdump" -p "$dll") || exit 1

imports=$(printf '%s\n' "$tables" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
allowed="kernel32.dll advapi32.dll ole32.dll oleaut32.dll msvcrt.dll"
status=0
for dll_name in $imports; do
    case " $allowed " in
        *" $dll_name "*) ;;
        *) echo "unexpected import: $dll_name"; status=1 ;;
    esac
done

exports=$(printf '%s\n' "$tables" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
          sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
expected=$(printf '%s\n' BdaExt_CreateInstanceParams BdaExt_DestroyInstance BdaExt_GetOfflineInfo)
if [ "$exports" != "$expected" ]; then
    echo "exports differ:"; printf '%s\n' "$exports"
    status=1
fi

echo "imports: $(echo $imports)"
echo "exports: $(echo $exports)"
exit $status
