#!/usr/bin/env bash
# The shared library as a program loads it: it exports exactly the functions the
# header declares (JBC_API ... jbc_NAME(), every one of them and nothing else), has
# its SONAME, and, when the build links the C++ runtime in, needs neither libstdc++
# nor libgcc_s.
#   check_exports.sh LIBRARY HEADER SONAME STATIC_RUNTIME(ON|OFF) NM READELF
set -euo pipefail
source "$(dirname "$0")/exports_match.sh"
library=$1
header=$2
soname=$3
static_runtime=$4
nm=$5
readelf=$6
status=0

declared=$(declared_functions "$header")
exported=$("$nm" -D --defined-only "$library" | awk '{ print $NF }' | sed 's/@.*//' | sort -u)
same_functions "$declared" "$exported" || status=1

dynamic=$("$readelf" -d -W "$library")
actual_soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
[ "$actual_soname" = "$soname" ] || { echo "SONAME is [$actual_soname], expected [$soname]"; status=1; }
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
echo "needs: $(echo $needed)"
if [ "$static_runtime" = ON ] && grep -E '^(libstdc\+\+|libgcc_s)' <<<"$needed"; then
  echo "needs the C++ runtime, which the build links in"
  status=1
fi
[ $status = 0 ] && echo "$(wc -l <<<"$exported") functions exported, all declared in $(basename "$header"); SONAME $soname"
exit $status
