#!/usr/bin/env bash
# cmake --install into a scratch prefix: the tool, the module, the kernel and the manual
# page land where they should, and the installed tool finds the installed module by
# its own place and converts a page; the installed files look for libraries only from
# their own place or absolute folders.
#   install_test.sh BUILD_DIR FIXTURE_DIR READELF
set -euo pipefail
build=$1
fixtures=$2
readelf=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/jbigtool lib/jbigfilter/jbigfilter.so lib/jbigfilter/libmorvex.so share/man/man1/jbigtool.1; do
  [ -f "$prefix/$f" ] || { echo "missing $prefix/$f"; exit 1; }
done
unset JBIGTOOL_MODULE
version=$("$prefix/bin/jbigtool" --version)
echo "$version"
grep -qx "module: $prefix/bin/../lib/jbigfilter/jbigfilter.so" <<<"$version" || { echo "not the installed module"; exit 1; }
"$prefix/bin/jbigtool" decode "$fixtures/text-default.jbg" "$prefix/page.pbm"
cmp "$prefix/page.pbm" "$fixtures/text-default.expect.pbm"
# The search paths as installed, exactly.
runpath() { "$readelf" -d -W "$prefix/$1" | sed -n 's/.*Library \(runpath\|rpath\): \[\(.*\)\]$/\2/p'; }
[ "$(runpath bin/jbigtool)" = '$ORIGIN/../lib/jbigfilter' ] || { echo "bin/jbigtool: search path [$(runpath bin/jbigtool)]"; exit 1; }
[ "$(runpath lib/jbigfilter/jbigfilter.so)" = '$ORIGIN' ] || { echo "jbigfilter.so: search path [$(runpath lib/jbigfilter/jbigfilter.so)]"; exit 1; }
[ -z "$(runpath lib/jbigfilter/libmorvex.so)" ] || { echo "libmorvex.so: search path [$(runpath lib/jbigfilter/libmorvex.so)]"; exit 1; }
cmake -DREADELF="$readelf" -DDIR="$prefix" -P "$(dirname "$0")/../../scripts/check_runpath.cmake"
echo "installed jbigtool works"
