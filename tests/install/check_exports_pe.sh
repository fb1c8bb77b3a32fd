#!/usr/bin/env bash
# jbigcodec.dll as a Windows program loads it: its export table holds exactly the
# functions the header declares (JBC_API ... jbc_NAME(), every one of them and nothing
# else), and it imports from system DLLs alone (the C and C++ runtimes are linked in).
#   check_exports_pe.sh DLL HEADER OBJDUMP
set -euo pipefail
source "$(dirname "$0")/exports_match.sh"
dll=$1
header=$2
objdump=$3
status=0

dump=$("$objdump" -p "$dll")
declared=$(declared_functions "$header")
# The name table: lines "[   N] NAME" after "[Ordinal/Name Pointer] Table".
exported=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
                names && /^\t\[ *[0-9]+\] / { print $NF; next }
                names { names = 0 }' <<<"$dump" | sort -u)
same_functions "$declared" "$exported" || status=1
imports=$(sed -n 's/^\tDLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u)
echo "imports: $(echo $imports)"
others=$(grep -vxE 'kernel32\.dll|msvcrt\.dll|user32\.dll|advapi32\.dll|api-ms-win-crt-[a-z0-9-]+\.dll' <<<"$imports" || true)
[ -z "$others" ] || { echo "imports DLLs beyond the system's: $(echo $others)"; status=1; }
[ $status = 0 ] && echo "$(wc -l <<<"$exported") functions exported, all declared in $(basename "$header")"
exit $status
