#!/usr/bin/env bash
# cmake --install into a scratch prefix, then example.c built against the installed
# library the two ways a user builds it: `cc example.c $(pkg-config --cflags --libs
# jbigcodec)`, and a CMake project with find_package(jbigcodec), linked to the shared
# and to the static library. Each program decodes every one-bit fixture, and a fax
# stream of unknown height made from one, to the PBM they decode to, and fails, with a
# message, on a file that is not JBIG.
# encode.c, built the same ways, encodes every one-bit fixture's page from standard
# input: the stream, and its --fax form (the fax profile's header, height 0xFFFFFFFF,
# a NEWLEN with the real height at the end), read back to the page by example.c and by
# the independent decoder REFERENCE_PBM. Given a jbigtool and the filter module (of this
# build, or of a 32-bit build beside a 64-bit one), its default stream is the module's
# without its palette segment for every corpus page.
#   install_test.sh BUILD_DIR LIBDIR VERSION CMAKE CC CFLAGS LDFLAGS READELF FIXTURE_DIR
#                   REFERENCE_PBM [CORPUS_DIR JBIGTOOL MODULE]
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
reference=${10}
corpus=${11:-}
jbigtool=${12:-}
module=${13:-}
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

# Runs PROGRAM on every one-bit fixture, on the fax stream and on a file that is not JBIG.
check_program() {
  local what=$1 program=$2 file name
  for file in "$fixtures"/*.expect.pbm; do
    name=$(basename "$file" .expect.pbm)
    "$program" "$fixtures/$name.jbg" > "$work/$name.pbm" || fail "$what: $name.jbg failed"
    cmp "$work/$name.pbm" "$file" || fail "$what: $name.jbg is not $name.expect.pbm"
  done
  "$program" "$work/fax-unknown-height.jbg" > "$work/fax.pbm" || fail "$what: the fax stream failed"
  cmp "$work/fax.pbm" "$fixtures/text-default.expect.pbm" || fail "$what: the fax stream is not text-default's page"
  local status=0
  "$program" "$fixtures/text-default.expect.pbm" > "$work/out" 2> "$work/err" || status=$?
  [ $status = 1 ] || fail "$what: a PBM given as JBIG ended with status $status"
  [ -s "$work/err" ] && [ ! -s "$work/out" ] || fail "$what: a PBM given as JBIG: no message, or output"
  echo "$what: decodes the one-bit fixtures and a fax stream of unknown height; refuses a PBM: $(cat "$work/err")"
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
# ---- Encoding: every one-bit fixture's page pushed row by row, read back by the library
# and by the independent decoder, in the default form and the fax form.
# check_fax STREAM PAGE COPY: the fax profile's header and the NEWLEN that ends the
# stream; COPY gets the stream with the header's height set to the NEWLEN's, the form
# the independent decoder (16-bit sizes, no unknown height) reads.
check_fax() {
  /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
page = open(sys.argv[2], "rb").read().split(b"\n", 2)
width, height = (int(v) for v in page[1].split())
def field(at):
    return int.from_bytes(data[at:at + 4], "big")
problems = []
if data[0:4] != b"\x00\x00\x01\x00": problems.append("DL, D, P, fill: %s" % data[0:4].hex())
if field(4) != width: problems.append("width %d" % field(4))
if field(8) != 0xFFFFFFFF: problems.append("height 0x%08X, not 0xFFFFFFFF" % field(8))
if field(12) != 128: problems.append("rows per stripe %d" % field(12))
if data[18] != 0: problems.append("Order 0x%02X" % data[18])
if data[19] & 0x20 == 0: problems.append("no VLENGTH")
if data[19] & 0x17: problems.append("TPDON, DPON, DPPRIV or DPLAST set: 0x%02X" % data[19])
if data[-6:-4] != b"\xff\x05" or int.from_bytes(data[-4:], "big") != height:
    problems.append("no NEWLEN of %d at the end: %s" % (height, data[-6:].hex()))
if problems:
    sys.exit("; ".join(problems))
open(sys.argv[3], "wb").write(data[:8] + height.to_bytes(4, "big") + data[12:])
PY
}
encoded=0
for page in "$fixtures"/*.expect.pbm; do
  name=$(basename "$page" .expect.pbm)
  for kind in shared static; do
    "$work/consumer/encode_$kind" < "$page" > "$work/$name.enc.jbg" || fail "encode.c ($kind): $name failed"
    "$work/consumer/encode_$kind" --fax < "$page" > "$work/$name.fax.jbg" || fail "encode.c --fax ($kind): $name failed"
  done
  check_fax "$work/$name.fax.jbg" "$page" "$work/$name.fax-known.jbg" || fail "encode.c --fax: $name's stream"
  for stream in enc fax; do
    "$work/consumer/example_shared" "$work/$name.$stream.jbg" > "$work/$name.$stream.pbm" \
      || fail "example.c: encode.c's $stream stream of $name failed"
    cmp "$work/$name.$stream.pbm" "$page" || fail "example.c: encode.c's $stream stream of $name is not its page"
  done
  for stream in enc fax-known; do
    "$reference" "$work/$name.$stream.jbg" > "$work/$name.$stream.ref.pbm" \
      || fail "the independent decoder: encode.c's $stream stream of $name failed"
    cmp "$work/$name.$stream.ref.pbm" "$page" || fail "the independent decoder: encode.c's $stream stream of $name is not its page"
  done
  encoded=$((encoded + 1))
done
echo "encode.c: $encoded pages, default and --fax (Order 0, TPBON only, VLENGTH, height 0xFFFFFFFF, NEWLEN), read back by the library and the independent decoder"

# ---- Encoding: the module's stream, its palette segment (ESC COMMENT LC, LC bytes
# tagged JBG) taken out, for every corpus page.
if [ -n "$jbigtool" ] && [ -x "$jbigtool" ] && [ -f "$module" ]; then
  for page in "$corpus"/*.pbm; do
    name=$(basename "$page" .pbm)
    "$work/consumer/encode_shared" < "$page" > "$work/$name.lib.jbg" || fail "encode.c: $name.pbm failed"
    "$jbigtool" --module "$module" -q encode "$page" "$work/$name.module.jbg" || fail "jbigtool: $name.pbm failed"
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
