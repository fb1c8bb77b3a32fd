#!/usr/bin/env bash
# Writes the ABI baseline of a built libjbigcodec.so for its SONAME's major version and
# machine, which tests/install/check_abi.sh compares every build with. Run it once for
# each machine whose build CI checks when the SONAME changes, and commit the files.
#   lib/abi/update.sh BUILD_DIR ARCH      e.g. lib/abi/update.sh build-64 x86_64
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
arch=$2
library=$(readlink -f "$build/lib/libjbigcodec.so")
major=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[libjbigcodec\.so\.\([0-9]*\)\]$/\1/p')
[ -n "$major" ] || { echo "$library: no SONAME"; exit 1; }
abidw --no-corpus-path --no-show-locs --header-file "$(dirname "$here")/jbigcodec.h" --drop-private-types --out-file "$here/jbigcodec-$major-$arch.abi" "$library"
echo "wrote $here/jbigcodec-$major-$arch.abi"
