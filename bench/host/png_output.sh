#!/bin/bash
# What writing PNG costs beside the decode it follows: for each image, `jbigtool decode`
# of its JBIG file to a PNG and to /dev/null (Netpbm, written for nothing), medians of
# RUNS runs taken in turn; the PNG's cost is the difference, against the decode alone.
# Prints each image's decode and PNG times, their ratio and the PNG's size.
#   bench/host/png_output.sh [--jbigtool PATH] [--runs N] [IMAGE ...]
# Default: the build's tool and the corpus's gray photographs and pages.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=$root/build/host/jbigtool
runs=7
while [ $# -gt 0 ]; do
  case $1 in
    --jbigtool) tool=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) break ;;
  esac
done
images=("$@")
if [ ${#images[@]} -eq 0 ]; then
  corpus=$root/tests/data/corpus
  images=("$corpus/camera.pgm" "$corpus/astronaut.pgm" "$corpus/text200_gray.pgm"
          "$corpus/text200.pbm" "$corpus/text300.pbm" "$corpus/photo_fs.pbm" "$corpus/schematic.pbm")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { date +%s.%N; }
# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-18s %10s %10s %8s %12s\n' image "decode ms" "PNG ms" "PNG/dec" "PNG bytes"
for image in "${images[@]}"; do
  name=$(basename "$image")
  "$tool" -q encode "$image" "$work/in.jbg"
  : > "$work/null.t"
  : > "$work/png.t"
  for _ in $(seq "$runs"); do
    a=$(seconds); "$tool" -q decode "$work/in.jbg" /dev/null --format pnm; b=$(seconds)
    echo "$b - $a" | bc -l >> "$work/null.t"
    a=$(seconds); "$tool" -q decode "$work/in.jbg" "$work/out.png"; b=$(seconds)
    echo "$b - $a" | bc -l >> "$work/png.t"
  done
  decode=$(median < "$work/null.t")
  png=$(median < "$work/png.t")
  cost=$(echo "$png - $decode" | bc -l)
  printf '%-18s %10.1f %10.1f %8.2f %12d\n' "$name" "$(echo "$decode * 1000" | bc -l)" \
    "$(echo "$cost * 1000" | bc -l)" "$(echo "$cost / $decode" | bc -l)" "$(stat -c %s "$work/out.png")"
done
