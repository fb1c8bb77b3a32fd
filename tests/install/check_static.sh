#!/usr/bin/env bash
# The static library as a program links it: its only global definitions are the jbc_
# functions, so that none of the codec's names can meet one of the program's.
#   check_static.sh LIBRARY NM
set -euo pipefail
library=$1
nm=$2
names=$("$nm" -g --defined-only "$library" | awk 'NF == 3 { print $3 }' | sort -u)
[ -n "$names" ] || { echo "$library defines no global name"; exit 1; }
others=$(grep -v '^jbc_' <<<"$names" || true)
if [ -n "$others" ]; then
  echo "$library defines global names outside jbc_:"
  sed 's/^/  /' <<<"$others"
  exit 1
fi
echo "$(wc -l <<<"$names") global names, all jbc_ functions"
