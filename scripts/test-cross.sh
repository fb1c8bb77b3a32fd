#!/usr/bin/env bash
# Other machines: aarch64, armhf (32-bit, char unsigned) and s390x (big-endian). For each,
# builds in build-<machine>/ with Debian's cross compiler (cmake/<triplet>.cmake) only what
# runs there: the library (shared and static), jbigtool over it, the library's tests,
# the context lanes' test (format_test: the plain C++ path), the Netpbm test, the tool's
# tests that need no module and the install tests; runs them through qemu-user (the
# toolchain file's emulator). Then, against the native build (build-64/, built here when
# missing), from the installed copies:
#  - a C program (tests/install/pixels.c) built against each machine's installed static
#    library decodes every fixture to the same pixels as the native one;
#  - each machine's installed jbigtool encodes every corpus page (1 layer, 4 layers, the
#    fax profile for one-bit pages) to the same bytes as the native one.
# JOBS sets the parallelism (default 2); MACHINES the list (default: all three).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-2}
machines=${MACHINES:-aarch64 armhf s390x}
start=$SECONDS

triplet_of() {
  case $1 in
    aarch64) echo aarch64-linux-gnu ;;
    armhf) echo arm-linux-gnueabihf ;;
    s390x) echo s390x-linux-gnu ;;
    *) echo "test-cross: no machine '$1'" >&2; exit 2 ;;
  esac
}
emulator_of() {
  case $1 in
    aarch64) echo "qemu-aarch64 -L /usr/aarch64-linux-gnu" ;;
    armhf) echo "qemu-arm -L /usr/arm-linux-gnueabihf" ;;
    s390x) echo "qemu-s390x -L /usr/s390x-linux-gnu" ;;
  esac
}
targets=(jbigcodec jbigcodec_static jbigtool library_test plane_threads_test format_test netpbm_test jbigtool_library_test install_example_c
  reference_pbm)
test_dirs=(tests/lib tests/format tests/host tests/install)

# ---- The native reference: its installed library and tool.
if [ ! -x build-64/host/jbigtool ] || [ ! -f build-64/lib/libjbigcodec.a ]; then
  echo "=== build-64: the native build, for the reference"
  cmake -S . -B build-64
  cmake --build build-64 -j "$jobs" --target jbigcodec jbigcodec_static jbigtool
fi
work=$root/build-cross-compare
rm -rf "$work"
mkdir -p "$work"
cmake --install build-64 --prefix "$work/native" >/dev/null

# Writes, in DIR, each fixture's pixels (pixels.c built with CC against the static
# library under PREFIX, run with RUN) and each corpus page's encodings (PREFIX's jbigtool).
#   outputs DIR PREFIX CC RUN...
outputs() {
  local dir=$1 prefix=$2 cc=$3
  shift 3
  local lib
  lib=$(find "$prefix" -name libjbigcodec.a | head -n1)
  mkdir -p "$dir"
  "$cc" -std=c99 -O2 "$root/tests/install/pixels.c" -I"$prefix/include" "$lib" -lm -o "$dir/pixels"
  for file in "$root"/tests/data/fixtures/*.jbg; do
    "$@" "$dir/pixels" "$file" > "$dir/$(basename "$file" .jbg).pixels" || true
  done
  for page in "$root"/tests/data/corpus/*.pbm "$root"/tests/data/corpus/*.pgm; do
    local name
    name=$(basename "$page")
    name=${name%.*}
    "$@" "$prefix/bin/jbigtool" -q encode "$page" "$dir/$name.jbg"
    "$@" "$prefix/bin/jbigtool" -q encode "$page" "$dir/$name-layers4.jbg" --layers 4
    case $page in *.pbm) "$@" "$prefix/bin/jbigtool" -q encode "$page" "$dir/$name-fax.jbg" --fax ;; esac
  done
  (cd "$dir" && sha256sum -- *.pixels *.jbg) > "$dir.sha256"
}
echo "=== the native outputs"
outputs "$work/native-out" "$work/native" cc env

for machine in $machines; do
  triplet=$(triplet_of "$machine")
  dir=build-$machine
  machine_start=$SECONDS
  echo "=== $dir: configure, build, test through qemu-user"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$triplet.cmake"
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
  for tests in "${test_dirs[@]}"; do
    ctest --test-dir "$dir/$tests" --output-on-failure --timeout 1800 -j "$jobs"
  done
  echo "=== $dir: the installed library's pixels and the installed jbigtool's files against the native ones"
  cmake --install "$dir" --prefix "$work/$machine" >/dev/null
  # shellcheck disable=SC2046 # the emulator's words
  outputs "$work/$machine-out" "$work/$machine" "$triplet-gcc" $(emulator_of "$machine")
  differ=$(diff "$work/native-out.sha256" "$work/$machine-out.sha256" | grep '^>' || true)
  if [ -n "$differ" ]; then
    echo "$dir: these outputs differ from the native build's:"
    echo "$differ" | awk '{print "  " $NF}'
    exit 1
  fi
  echo "=== $dir: $(wc -l < "$work/$machine-out.sha256") outputs the same as native ($(grep -c '\.pixels$' "$work/$machine-out.sha256") fixtures decoded, $(grep -c '\.jbg$' "$work/$machine-out.sha256") corpus encodings); $((SECONDS - machine_start)) s"
done
echo "=== cross machines passed ($machines) in $((SECONDS - start)) s"
