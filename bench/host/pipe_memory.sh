#!/bin/bash
# A decode's memory for a stream from a pipe: the corpus's photo_fs.pbm (1536 x 1536,
# a dithered photograph that JBIG packs little) stacked COPIES times is encoded once,
# then decoded from a pipe and from the file; prints each run's peak resident size
# beside the stream's and the page's packed size. The pipe's should stay flat as the
# stream grows.
#   bench/host/pipe_memory.sh [--jbigtool PATH] [COPIES ...]   (default 2 10 40)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=$root/build/host/jbigtool
if [ "${1:-}" = --jbigtool ]; then tool=$2; shift 2; fi
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(2 10 40)
page=$root/tests/data/corpus/photo_fs.pbm
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
header=$(head -c 32 "$page" | head -n 2 | wc -c)   # "P4\n1536 1536\n"
printf '%8s %10s %12s %12s %12s\n' rows "JBIG KB" "packed KB" "pipe KB" "file KB"
for copies in "${counts[@]}"; do
  rows=$((1536 * copies))
  { printf 'P4\n1536 %d\n' "$rows"; for _ in $(seq "$copies"); do tail -c +$((header + 1)) "$page"; done; } > "$work/tall.pbm"
  "$tool" -q encode "$work/tall.pbm" "$work/tall.jbg"
  pipe=$( { /usr/bin/time -f %M "$tool" -q decode - "$work/out.pbm" < <(cat "$work/tall.jbg"); } 2>&1 )
  cmp -s "$work/out.pbm" "$work/tall.pbm" || { echo "pipe: the page did not come back" >&2; exit 1; }
  file=$( { /usr/bin/time -f %M "$tool" -q decode "$work/tall.jbg" "$work/out.pbm"; } 2>&1 )
  printf '%8d %10d %12d %12d %12d\n' "$rows" $(( $(stat -c %s "$work/tall.jbg") / 1024 )) \
    $(( 192 * rows / 1024 )) "$pipe" "$file"
done
