#!/usr/bin/env bash
# cmake --install into a scratch prefix: the tool, the module, the kernel and the manual
# page land where they should, and the installed tool converts a page through the
# library and through the installed module, which it finds by its own place; the
# installed files look for libraries only from their own place or absolute folders.
# With "library" (the 64-bit build): the tool and its manual page alone, a tool that
# needs no library of the build (nor libstdc++, unless the build keeps the shared C++
# runtime: STATIC_RUNTIME OFF, as the sanitized builds do).
#   install_test.sh BUILD_DIR FIXTURE_DIR READELF [library [STATIC_RUNTIME]]
# A cross build's programs run through $JBIG_EMULATOR (its words, space-separated).
set -euo pipefail
build=$1
fixtures=$2
readelf=$3
only=${4:-}
static_runtime=${5:-ON}
emulator=${JBIG_EMULATOR:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
runpath() { "$readelf" -d -W "$prefix/$1" | sed -n 's/.*Library \(runpath\|rpath\): \[\(.*\)\]$/\2/p'; }
if [ "$only" = library ]; then
  for f in bin/jbigtool share/man/man1/jbigtool.1; do
    [ -f "$prefix/$f" ] || { echo "missing $prefix/$f"; exit 1; }
  done
  [ ! -e "$prefix/lib/jbigfilter" ] || { echo "a module installed with the 64-bit tool"; exit 1; }
  [ -z "$(runpath bin/jbigtool)" ] || { echo "bin/jbigtool: search path [$(runpath bin/jbigtool)]"; exit 1; }
  needed=$("$readelf" -d -W "$prefix/bin/jbigtool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' ')
  case " $needed" in *jbigcodec*|*morvex*) echo "bin/jbigtool needs: $needed"; exit 1;; esac
  if [ "$static_runtime" = ON ]; then
    case " $needed" in *stdc++*) echo "bin/jbigtool needs: $needed"; exit 1;; esac
  fi
  # shellcheck disable=SC2086 # the emulator's words
  $emulator "$prefix/bin/jbigtool" decode "$fixtures/text-default.jbg" "$prefix/page.pbm"
  cmp "$prefix/page.pbm" "$fixtures/text-default.expect.pbm"
  echo "installed jbigtool works"
  exit 0
fi
for f in bin/jbigtool lib/jbigfilter/jbigfilter.so lib/jbigfilter/libmorvex.so share/man/man1/jbigtool.1; do
  [ -f "$prefix/$f" ] || { echo "missing $prefix/$f"; exit 1; }
done
unset JBIGTOOL_MODULE
version=$("$prefix/bin/jbigtool" --version)
echo "$version"
grep -qx "module: $prefix/bin/../lib/jbigfilter/jbigfilter.so" <<<"$version" || { echo "not the installed module"; exit 1; }
"$prefix/bin/jbigtool" decode "$fixtures/text-default.jbg" "$prefix/page.pbm"
cmp "$prefix/page.pbm" "$fixtures/text-default.expect.pbm"
"$prefix/bin/jbigtool" --module "$prefix/lib/jbigfilter/jbigfilter.so" decode "$fixtures/text-default.jbg" "$prefix/by-module.pbm"
cmp "$prefix/by-module.pbm" "$fixtures/text-default.expect.pbm"
# The search paths as installed, exactly.
[ "$(runpath bin/jbigtool)" = '$ORIGIN/../lib/jbigfilter' ] || { echo "bin/jbigtool: search path [$(runpath bin/jbigtool)]"; exit 1; }
[ "$(runpath lib/jbigfilter/jbigfilter.so)" = '$ORIGIN' ] || { echo "jbigfilter.so: search path [$(runpath lib/jbigfilter/jbigfilter.so)]"; exit 1; }
[ -z "$(runpath lib/jbigfilter/libmorvex.so)" ] || { echo "libmorvex.so: search path [$(runpath lib/jbigfilter/libmorvex.so)]"; exit 1; }
cmake -DREADELF="$readelf" -DDIR="$prefix" -P "$(dirname "$0")/../../scripts/check_runpath.cmake"
echo "installed jbigtool works"
