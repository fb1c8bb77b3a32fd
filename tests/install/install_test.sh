#!/usr/bin/env bash
# cmake --install into a scratch prefix, then example.c built against the installed
# library the two ways a user builds it: `cc example.c $(pkg-config --cflags --libs
# jbigcodec)`, and a CMake project with find_package(jbigcodec), linked to the shared
# and to the static library. Each program decodes fixtures to the PBM they decode to,
# and fails, with a message, on a file that is not JBIG.
#   install_test.sh BUILD_DIR LIBDIR VERSION CMAKE CC CFLAGS LDFLAGS READELF FIXTURE_DIR
set -euo pipefail
build=$1
libdir=$2
version=$3
cmake=$4
cc=$5
cflags=$6
ldflags=$7
readelf=$8
fixtures=$9
here=$(cd "$(dirname "$0")" && pwd)
major=${version%%.*}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "$*"; exit 1; }
for f in include/jbigcodec.h "$libdir/libjbigcodec.a" "$libdir/libjbigcodec.so.$version" \
         "$libdir/pkgconfig/jbigcodec.pc" "$libdir/cmake/jbigcodec/jbigcodecConfig.cmake" \
         "$libdir/cmake/jbigcodec/jbigcodecConfigVersion.cmake" "$libdir/cmake/jbigcodec/jbigcodecTargets.cmake"; do
  [ -f "$prefix/$f" ] || fail "missing $prefix/$f"
done
# The links a program and a linker follow: the soname, then the development name.
[ "$(readlink "$prefix/$libdir/libjbigcodec.so.$major")" = "libjbigcodec.so.$version" ] \
  || fail "libjbigcodec.so.$major does not lead to libjbigcodec.so.$version"
[ "$(readlink "$prefix/$libdir/libjbigcodec.so")" = "libjbigcodec.so.$major" ] \
  || fail "libjbigcodec.so does not lead to libjbigcodec.so.$major"

# Runs PROGRAM on each fixture and on a file that is not JBIG.
check_program() {
  local what=$1 program=$2 name
  for name in text-default halftone-layers2; do
    "$program" "$fixtures/$name.jbg" > "$work/$name.pbm" || fail "$what: $name.jbg failed"
    cmp "$work/$name.pbm" "$fixtures/$name.expect.pbm" || fail "$what: $name.jbg is not $name.expect.pbm"
  done
  local status=0
  "$program" "$fixtures/text-default.expect.pbm" > "$work/out" 2> "$work/err" || status=$?
  [ $status = 1 ] || fail "$what: a PBM given as JBIG ended with status $status"
  [ -s "$work/err" ] && [ ! -s "$work/out" ] || fail "$what: a PBM given as JBIG: no message, or output"
  echo "$what: decodes the fixtures; refuses a PBM: $(cat "$work/err")"
}

# ---- pkg-config, as a user with the prefix on PKG_CONFIG_PATH runs it.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion jbigcodec)" = "$version" ] || fail "pkg-config: version $(pkg-config --modversion jbigcodec)"
# shellcheck disable=SC2046,SC2086 # the flags are lists of words
"$cc" $cflags "$here/example.c" -o "$work/example_pc" $(pkg-config --cflags --libs jbigcodec) $ldflags
LD_LIBRARY_PATH=$prefix/$libdir check_program pkg-config "$work/example_pc"

# ---- find_package, in a project of its own.
"$cmake" -S "$here/consumer" -B "$work/consumer" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_PREFIX_PATH="$prefix" -DJBIGCODEC_EXPECTED="$version" \
  > "$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "find_package: the project does not configure"; }
"$cmake" --build "$work/consumer" > "$work/consumer-build.log" 2>&1 \
  || { cat "$work/consumer-build.log"; fail "find_package: the project does not build"; }
check_program "find_package, shared" "$work/consumer/example_shared"
check_program "find_package, static" "$work/consumer/example_static"
# The static program carries the whole codec; the shared one uses the installed copy.
"$readelf" -d "$work/consumer/example_static" | grep -q 'NEEDED.*libjbigcodec' \
  && fail "example_static needs libjbigcodec.so"
"$readelf" -d "$work/consumer/example_shared" | grep -q "NEEDED.*\[libjbigcodec.so.$major\]" \
  || fail "example_shared does not need libjbigcodec.so.$major"
echo "installed jbigcodec $version works through pkg-config and find_package"
