#!/usr/bin/env bash
# Whole-process comparison of jbigtool with two yardsticks on the corpus pages: the
# time from a command's start to its exit (start-up, reading and writing files
# included), the median of RUNS runs taken in turn, and its peak memory.
#
#   bench/compare.sh [--jbigtool PATH] [--runs N] [--work DIR] [PAGE ...]
#
# PAGE: a bi-level page of tests/data/corpus without .pbm (default: every one that has
# a JBIG2 file in corpus/jbig2). Per page, when the tool is installed (scripts/setup.sh --bench
# installs both):
#   decode   jbigtool decode PAGE.jbg OUT.pbm
#            against jbig2dec -t pbm on the same page as JBIG2 generic-region data, and
#            against tiffcp decoding the page's CCITT G4 TIFF into an uncompressed TIFF;
#   encode   jbigtool encode PAGE.pbm OUT.jbg against tiffcp -c g4 from an uncompressed
#            TIFF of the page.
# tiffcp is used for CCITT G4 only. Ratios are jbigtool's median over the yardstick's
# median: below 1 is faster. Default jbigtool: the 64-bit one (native, over the
# library), build-64-release/host/jbigtool, else build-64/host/jbigtool, else the
# 32-bit build-release/ or build/ one; build it with -DCMAKE_BUILD_TYPE=Release (and
# -DJBIG_ARCH=x86_64) for figures that count.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
corpus=$root/tests/data/corpus
runs=15
jbigtool=
work=
pages=()

while [ $# -gt 0 ]; do
  case "$1" in
    --jbigtool) jbigtool=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    --work) work=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
    -*) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
    *) pages+=("$1"); shift ;;
  esac
done
if [ -z "$jbigtool" ]; then
  for candidate in "$root/build-64-release/host/jbigtool" "$root/build-64/host/jbigtool" \
                   "$root/build-release/host/jbigtool" "$root/build/host/jbigtool"; do
    if [ -x "$candidate" ]; then jbigtool=$candidate; break; fi
  done
fi
[ -n "$jbigtool" ] && [ -x "$jbigtool" ] || { echo "compare.sh: no jbigtool built (give --jbigtool PATH)" >&2; exit 2; }
[[ "$runs" =~ ^[0-9]+$ ]] && [ "$runs" -ge 1 ] || { echo "compare.sh: --runs wants a number" >&2; exit 2; }
if [ ${#pages[@]} -eq 0 ]; then
  for f in "$corpus"/jbig2/*.jb2; do pages+=("$(basename "$f" .jb2)"); done
fi
[ -x /usr/bin/time ] || { echo "compare.sh: /usr/bin/time (package time) is missing" >&2; exit 2; }
have_jbig2dec=0; command -v jbig2dec >/dev/null && have_jbig2dec=1
have_tiffcp=0; command -v tiffcp >/dev/null && have_tiffcp=1
[ $have_jbig2dec = 1 ] || echo "compare.sh: jbig2dec is not installed: no JBIG2 comparison (scripts/setup.sh --bench installs it)"
[ $have_tiffcp = 1 ] || echo "compare.sh: tiffcp is not installed: no G4 comparison (scripts/setup.sh --bench installs libtiff-tools)"

if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"

# An uncompressed one-bit TIFF of a PBM page (0 white, as in PBM), for tiffcp to read.
pbm_to_tiff() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
fields, i = [], 2
while len(fields) < 2:
    while data[i:i + 1].isspace() or data[i:i + 1] == b"#":
        if data[i:i + 1] == b"#":
            while data[i:i + 1] not in (b"\n", b""): i += 1
        else: i += 1
    j = i
    while data[j:j + 1].isdigit(): j += 1
    fields.append(int(data[i:j])); i = j
assert data[:2] == b"P4"
width, height = fields
body = data[i + 1:i + 1 + (width + 7) // 8 * height]
tags = [(256, 4, width), (257, 4, height), (258, 3, 1), (259, 3, 1), (262, 3, 0), (273, 4, 8),
        (277, 3, 1), (278, 4, height), (279, 4, len(body))]
ifd = 8 + len(body)
out = b"II*\0" + struct.pack("<I", ifd) + body + struct.pack("<H", len(tags))
for tag, kind, value in tags:
    out += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
open(sys.argv[2], "wb").write(out + struct.pack("<I", 0))
PY
}

# Median wall milliseconds of RUNS runs of each command (names of arrays holding a
# command and its arguments), the commands taken in turn so that a drift of the machine
# touches all of them alike, and the peak KiB of one more run under /usr/bin/time.
# The timed runs start the command directly: no shell, no wrapper. Prints one line per
# command: "ms KiB".
measure() {
  local n=$1; shift
  local names=("$@")
  local c r
  for ((c = 0; c < ${#names[@]}; ++c)); do : > "$work/times.$c"; done
  for ((r = 0; r < n + 1; ++r)); do
    for ((c = 0; c < ${#names[@]}; ++c)); do
      local -n command=${names[c]}
      local start=$EPOCHREALTIME
      "${command[@]}" >/dev/null 2>&1 || { echo "compare.sh: failed: ${command[*]}" >&2; exit 1; }
      local end=$EPOCHREALTIME
      # The first round warms the caches and is not counted.
      [ $r -gt 0 ] && awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }' >> "$work/times.$c"
      unset -n command
    done
  done
  for ((c = 0; c < ${#names[@]}; ++c)); do
    local -n command=${names[c]}
    /usr/bin/time -f '%M' -o "$work/mem" "${command[@]}" >/dev/null 2>&1
    unset -n command
    local ms
    ms=$(sort -n "$work/times.$c" | awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m}')
    echo "$ms $(tail -n1 "$work/mem")"
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

echo "jbigtool: $jbigtool; median of $runs runs, whole process"
printf '%-14s %-8s %10s %10s   %-10s %10s %10s %7s\n' page what "ms" "KiB" yardstick "ms" "KiB" ratio
for page in "${pages[@]}"; do
  pbm=$corpus/$page.pbm
  [ -f "$pbm" ] || { echo "compare.sh: no page $pbm" >&2; exit 2; }
  "$jbigtool" encode "$pbm" "$work/$page.jbg" >/dev/null
  if [ $have_tiffcp = 1 ]; then
    pbm_to_tiff "$pbm" "$work/$page.raw.tif"
    tiffcp -c g4 "$work/$page.raw.tif" "$work/$page.g4.tif"
  fi

  decode=("$jbigtool" decode "$work/$page.jbg" "$work/$page.out.pbm")
  commands=(decode)
  names=()
  if [ $have_jbig2dec = 1 ] && [ -f "$corpus/jbig2/$page.jb2" ]; then
    jbig2=(jbig2dec -t pbm -o "$work/$page.jb2.pbm" "$corpus/jbig2/$page.jb2")
    commands+=(jbig2); names+=(jbig2dec)
  fi
  if [ $have_tiffcp = 1 ]; then
    g4decode=(tiffcp -c none "$work/$page.g4.tif" "$work/$page.dec.tif")
    commands+=(g4decode); names+=("tiffcp G4")
  fi
  mapfile -t results < <(measure "$runs" "${commands[@]}")
  cmp -s "$work/$page.out.pbm" "$pbm" || echo "compare.sh: $page: jbigtool's decoded page differs from the PBM" >&2
  read -r ms kib <<< "${results[0]}"
  for ((i = 0; i < ${#names[@]}; ++i)); do
    read -r yms ykib <<< "${results[i + 1]}"
    printf '%-14s %-8s %10s %10s   %-10s %10s %10s %7s\n' "$page" decode "$ms" "$kib" "${names[i]}" "$yms" "$ykib" "$(ratio "$ms" "$yms")"
  done
  [ ${#names[@]} -gt 0 ] || printf '%-14s %-8s %10s %10s\n' "$page" decode "$ms" "$kib"

  encode=("$jbigtool" encode "$pbm" "$work/$page.enc.jbg")
  if [ $have_tiffcp = 1 ]; then
    g4encode=(tiffcp -c g4 "$work/$page.raw.tif" "$work/$page.enc.tif")
    mapfile -t results < <(measure "$runs" encode g4encode)
    read -r ms kib <<< "${results[0]}"
    read -r yms ykib <<< "${results[1]}"
    printf '%-14s %-8s %10s %10s   %-10s %10s %10s %7s\n' "$page" encode "$ms" "$kib" "tiffcp G4" "$yms" "$ykib" "$(ratio "$ms" "$yms")"
  else
    mapfile -t results < <(measure "$runs" encode)
    read -r ms kib <<< "${results[0]}"
    printf '%-14s %-8s %10s %10s\n' "$page" encode "$ms" "$kib"
  fi
done
