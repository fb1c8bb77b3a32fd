#!/usr/bin/env bash
# The Windows build writes the same files as the Linux build: every corpus image saved by
# jbigtool.exe (the module under Wine) in 1 and 4 layers, and at a quarter of its size,
# is byte for byte the file that the Linux jbigtool saves through the module; every layer that either build
# loads back from it gives the same image.
#   compare-with-linux.sh LINUX_JBIGTOOL WINDOWS_JBIGTOOL_EXE CORPUS_DIR WORK_DIR
set -euo pipefail
linux=$1 windows=$2 corpus=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
# The Linux tool through its build's module, as the Windows tool works (its default is
# the library, which writes the standard stream without the toolkit's palette segment).
linux_module=$(cd "$(dirname "$linux")/.." && pwd)/filter/jbigfilter.so
rm -rf "$work"
mkdir -p "$work"
compared=0 differ=0
same() {
  if cmp -s "$1" "$2"; then compared=$((compared + 1)); else echo "DIFFERENT: $1 $2"; differ=$((differ + 1)); fi
}
for image in "$corpus"/*.pbm "$corpus"/*.pgm; do
  name=$(basename "${image%.*}")
  for options in "--layers 1" "--layers 4" "--layers 2 --size 300x0"; do
    tag=$(echo "$options" | tr -d " -")
    "$linux" --module "$linux_module" -q encode "$image" "$work/$name-$tag-linux.jbg" $options
    "$here/wine-run.sh" "$windows" -q encode "$image" "$work/$name-$tag-windows.jbg" $options
    same "$work/$name-$tag-linux.jbg" "$work/$name-$tag-windows.jbg"
    layers=$("$linux" info "$work/$name-$tag-linux.jbg" | awk '/^layers:/ {print $2}')
    for ((layer = 0; layer < layers; ++layer)); do
      "$linux" --module "$linux_module" -q decode "$work/$name-$tag-linux.jbg" "$work/$name-$tag-$layer-linux.pnm" --layer $layer
      "$here/wine-run.sh" "$windows" -q decode "$work/$name-$tag-windows.jbg" "$work/$name-$tag-$layer-windows.pnm" --layer $layer
      same "$work/$name-$tag-$layer-linux.pnm" "$work/$name-$tag-$layer-windows.pnm"
    done
  done
done
echo "$compared passed, $differ failed: saved files and loaded layers of the two builds"
[ "$differ" -eq 0 ] && [ "$compared" -gt 0 ]
