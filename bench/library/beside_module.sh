#!/usr/bin/env bash
# The 64-bit library beside the 32-bit module on the corpus pages: runs a 64-bit build's
# library_bench and a 32-bit build's load_bench and save_bench, each pinned to one core,
# and prints for every bi-level page, single-layer and in 4 layers, the megapixels per
# second of each and the ratio library / module (above 1: the library is faster).
#   bench/library/beside_module.sh [BUILD_32 [BUILD_64 [CORE]]]   (defaults: build build-64 0)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
b32=${1:-$root/build}
b64=${2:-$root/build-64}
core=${3:-0}
for f in "$b32/bench/load/load_bench" "$b32/bench/save/save_bench" "$b64/bench/library/library_bench"; do
  [ -x "$f" ] || { echo "beside_module.sh: $f is not built" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
taskset -c "$core" "$b32/bench/load/load_bench" > "$work/load"
taskset -c "$core" "$b32/bench/save/save_bench" > "$work/save"
taskset -c "$core" "$b64/bench/library/library_bench" > "$work/library"
# Rows as "page layers MP/s". load_bench: "text300 1 layer SIZE D=0 P=1 BYTES MS MP/s ...";
# save_bench: "text300 SIZE P=1 BYTES HASH MS MP/s ..." and "text300 4 layers SIZE ...".
awk '($3 == "layer" || $3 == "layers") && $4 ~ /x/ { print $1, $2, $9 }' "$work/load" > "$work/load.rows"
awk 'NR > 1 && $2 ~ /x/ { print $1, 1, $7 } NR > 1 && $3 == "layers" && $4 ~ /x/ { print $1, $2, $9 }' \
  "$work/save" > "$work/save.rows"
awk 'NR > 2 { sub(/\.p[bg]m$/, "", $1); print $1, $2, $4, $6 }' "$work/library" > "$work/library.rows"
printf '%-14s %6s %14s %14s %7s %14s %14s %7s\n' page layers "module load" "library dec" ratio "module save" "library enc" ratio
while read -r page layers decode encode; do
  load=$(awk -v p="$page" -v l="$layers" '$1 == p && $2 == l { print $3 }' "$work/load.rows")
  save=$(awk -v p="$page" -v l="$layers" '$1 == p && $2 == l { print $3 }' "$work/save.rows")
  [ -n "$load" ] || continue
  awk -v p="$page" -v l="$layers" -v ml="$load" -v ld="$decode" -v ms="${save:-0}" -v le="$encode" 'BEGIN {
    printf "%-14s %6s %14.0f %14.0f %7.2f %14.0f %14.0f %7s\n", p, l, ml, ld, ld / ml, ms, le, (ms > 0 ? sprintf("%.2f", le / ms) : "-") }'
done < "$work/library.rows"
