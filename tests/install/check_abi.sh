#!/usr/bin/env bash
# The shared library's ABI against the baseline committed for its SONAME and machine
# (lib/abi/jbigcodec-MAJOR-ARCH.abi, written by lib/abi/update.sh): functions may be
# added; a function or type removed or changed fails, unless the SONAME is new, whose
# own baseline must then be committed.
#   check_abi.sh LIBRARY BASELINE_DIR ARCH MAJOR [ABIDIFF ABIDW]
set -euo pipefail
library=$1
dir=$2
arch=$3
major=$4
abidiff=${5:-abidiff}
baseline=$dir/jbigcodec-$major-$arch.abi
command -v "$abidiff" >/dev/null || { echo "abidiff (abigail-tools) is not installed"; exit 1; }
if [ ! -f "$baseline" ]; then
  echo "no ABI baseline for libjbigcodec.so.$major on $arch: run lib/abi/update.sh on this build and commit $baseline"
  exit 1
fi
status=0
report=$("$abidiff" --no-show-locs "$baseline" "$library") || status=$?
# abidiff's status: bit 1 an error, bit 4 a change, bit 8 an incompatible change.
if [ $((status & 3)) -ne 0 ]; then
  echo "abidiff failed ($status):"
  echo "$report"
  exit 1
fi
summary=$(grep -E 'changes summary' <<<"$report" || true)
echo "${summary:-no change against $(basename "$baseline")}"
if [ $((status & 8)) -ne 0 ] || grep -Eq '[1-9][0-9]* (Removed|Changed)' <<<"$summary"; then
  echo "the ABI of libjbigcodec.so.$major changed incompatibly: keep it, or raise JBC_VERSION_MAJOR (a new SONAME) and commit a new baseline"
  echo "$report"
  exit 1
fi
