#!/usr/bin/env bash
# cmake --install into a scratch prefix, then example.c built against the installed
# library the two ways a user builds it: `cc example.c $(pkg-config --cflags --libs
# jbigcodec)`, and a CMake project with find_package(jbigcodec), linked to the shared
# and to the static library. Each program decodes every one-bit fixture, and a fax
# stream of unknown height made from one, to the PBM they decode to, and fails, with a
# message, on a file that is not JBIG.
# Given a jbigtool and the filter module (of this build, or of a 32-bit build beside a
# 64-bit one), encode.c built the same ways writes the module's stream without its
# palette segment for every corpus page.
#   install_test.sh BUILD_DIR LIBDIR VERSION CMAKE CC CFLAGS LDFLAGS READELF FIXTURE_DIR
#                   [CORPUS_DIR JBIGTOOL MODULE]
# A cross build's programs run through $JBIG_EMULATOR (its words, space-separated).
# JBIG_TARGET=windows (a mingw-w64 build): READELF is that toolchain's objdump, the
# library is bin/jbigcodec.dll with lib/libjbigcodec.dll.a, the programs find the DLL
# beside them, and the installed bin/jbigtool.exe decodes a fixture too.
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
corpus=${10:-}
jbigtool=${11:-}
module=${12:-}
here=$(cd "$(dirname "$0")" && pwd)
emulator=${JBIG_EMULATOR:-}
windows=0 exe=
[ "${JBIG_TARGET:-}" = windows ] && windows=1 exe=.exe
major=${version%%.*}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "$*"; exit 1; }
if [ $windows = 1 ]; then
  shared=(bin/jbigcodec.dll "$libdir/libjbigcodec.dll.a" bin/jbigtool.exe share/man/man1/jbigtool.1)
else
  shared=("$libdir/libjbigcodec.so.$version")
fi
for f in include/jbigcodec.h "$libdir/libjbigcodec.a" "${shared[@]}" \
         "$libdir/pkgconfig/jbigcodec.pc" "$libdir/cmake/jbigcodec/jbigcodecConfig.cmake" \
         "$libdir/cmake/jbigcodec/jbigcodecConfigVersion.cmake" "$libdir/cmake/jbigcodec/jbigcodecTargets.cmake"; do
  [ -f "$prefix/$f" ] || fail "missing $prefix/$f"
done
# The links a program and a linker follow: the soname, then the development name.
if [ $windows = 0 ]; then
  [ "$(readlink "$prefix/$libdir/libjbigcodec.so.$major")" = "libjbigcodec.so.$version" ] \
    || fail "libjbigcodec.so.$major does not lead to libjbigcodec.so.$version"
  [ "$(readlink "$prefix/$libdir/libjbigcodec.so")" = "libjbigcodec.so.$major" ] \
    || fail "libjbigcodec.so does not lead to libjbigcodec.so.$major"
fi

# A fax stream of a height not known until its end: text-default with the header's
# height raised to 0xFFFFFFFF (and VLENGTH set), and a NEWLEN with the real one after
# its last stripe.
/usr/bin/python3 - "$fixtures/text-default.jbg" "$work/fax-unknown-height.jbg" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
height = data[8:12]
data[8:12] = b"\xff\xff\xff\xff"
data[19] |= 0x20
open(sys.argv[2], "wb").write(bytes(data) + b"\xff\x05" + bytes(height))
PY

# shellcheck disable=SC2086 # the emulator's words
# Runs PROGRAM on every one-bit fixture, on the fax stream and on a file that is not JBIG.
check_program() {
  local what=$1 program=$2 file name
  for file in "$fixtures"/*.expect.pbm; do
    name=$(basename "$file" .expect.pbm)
    $emulator "$program$exe" "$fixtures/$name.jbg" > "$work/$name.pbm" || fail "$what: $name.jbg failed"
    cmp "$work/$name.pbm" "$file" || fail "$what: $name.jbg is not $name.expect.pbm"
  done
  $emulator "$program$exe" "$work/fax-unknown-height.jbg" > "$work/fax.pbm" || fail "$what: the fax stream failed"
  cmp "$work/fax.pbm" "$fixtures/text-default.expect.pbm" || fail "$what: the fax stream is not text-default's page"
  local status=0
  $emulator "$program$exe" "$fixtures/text-default.expect.pbm" > "$work/out" 2> "$work/err" || status=$?
  [ $status = 1 ] || fail "$what: a PBM given as JBIG ended with status $status"
  [ -s "$work/err" ] && [ ! -s "$work/out" ] || fail "$what: a PBM given as JBIG: no message, or output"
  echo "$what: decodes the one-bit fixtures and a fax stream of unknown height; refuses a PBM: $(cat "$work/err")"
}

# ---- pkg-config, as a user with the prefix on PKG_CONFIG_PATH runs it.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion jbigcodec)" = "$version" ] || fail "pkg-config: version $(pkg-config --modversion jbigcodec)"
# shellcheck disable=SC2046,SC2086 # the flags are lists of words
"$cc" $cflags "$here/example.c" -o "$work/example_pc" $(pkg-config --cflags --libs jbigcodec) $ldflags
# The DLL beside the program, where Windows looks first.
[ $windows = 1 ] && cp "$prefix/bin/jbigcodec.dll" "$work/"
LD_LIBRARY_PATH=$prefix/$libdir check_program pkg-config "$work/example_pc"

# ---- find_package, in a project of its own (for Windows, a cross build like this one).
consumer_system=()
[ $windows = 1 ] && consumer_system=(-DCMAKE_SYSTEM_NAME=Windows)
"$cmake" -S "$here/consumer" -B "$work/consumer" "${consumer_system[@]}" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_PREFIX_PATH="$prefix" -DJBIGCODEC_EXPECTED="$version" \
  > "$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "find_package: the project does not configure"; }
"$cmake" --build "$work/consumer" > "$work/consumer-build.log" 2>&1 \
  || { cat "$work/consumer-build.log"; fail "find_package: the project does not build"; }
[ $windows = 1 ] && cp "$prefix/bin/jbigcodec.dll" "$work/consumer/"
check_program "find_package, shared" "$work/consumer/example_shared"
check_program "find_package, static" "$work/consumer/example_static"
# The static program carries the whole codec; the shared one uses the installed copy.
if [ $windows = 1 ]; then
  dlls() { "$readelf" -p "$1" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z'; }
  dlls "$work/consumer/example_static.exe" | grep -qx jbigcodec.dll && fail "example_static.exe imports jbigcodec.dll"
  dlls "$work/consumer/example_shared.exe" | grep -qx jbigcodec.dll || fail "example_shared.exe does not import jbigcodec.dll"
  # The installed tool, over the library linked in.
  $emulator "$prefix/bin/jbigtool.exe" decode "$fixtures/text-default.jbg" "$work/tool.pbm" || fail "jbigtool.exe failed"
  cmp "$work/tool.pbm" "$fixtures/text-default.expect.pbm" || fail "jbigtool.exe: text-default.jbg is not its page"
  dlls "$prefix/bin/jbigtool.exe" | grep -qx jbigcodec.dll && fail "jbigtool.exe imports jbigcodec.dll"
  echo "installed jbigtool.exe works"
else
  "$readelf" -d "$work/consumer/example_static" | grep -q 'NEEDED.*libjbigcodec' \
    && fail "example_static needs libjbigcodec.so"
  "$readelf" -d "$work/consumer/example_shared" | grep -q "NEEDED.*\[libjbigcodec.so.$major\]" \
    || fail "example_shared does not need libjbigcodec.so.$major"
fi
# ---- Encoding: the module's stream, its palette segment (ESC COMMENT LC, LC bytes
# tagged JBG) taken out, for every corpus page.
if [ -n "$jbigtool" ] && [ -x "$jbigtool" ] && [ -f "$module" ]; then
  for page in "$corpus"/*.pbm; do
    name=$(basename "$page" .pbm)
    $emulator "$work/consumer/encode_shared$exe" "$page" > "$work/$name.lib.jbg" || fail "encode.c: $name.pbm failed"
    $emulator "$jbigtool" --module "$module" -q encode "$page" "$work/$name.module.jbg" || fail "jbigtool: $name.pbm failed"
    /usr/bin/python3 - "$work/$name.module.jbg" "$work/$name.standard.jbg" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
if data[20:22] == b"\xff\x07" and data[27:30] == b"JBG":
    data = data[:20] + data[26 + int.from_bytes(data[22:26], "big"):]
open(sys.argv[2], "wb").write(data)
PY
    cmp "$work/$name.lib.jbg" "$work/$name.standard.jbg" || fail "encode.c: $name.pbm differs from the module's stream"
  done
  echo "encode.c writes the module's stream, without its palette segment, for every corpus page"
fi
echo "installed jbigcodec $version works through pkg-config and find_package"
