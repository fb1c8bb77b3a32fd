#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, where it is missing:
# CMake and make, g++ with 32-bit (multilib) libraries and sanitizer runtimes (the
# 64-bit build needs only the native compiler and its runtimes, which come with g++),
# GoogleTest's sources, binutils (nm) and python3 (the table generators), pkg-config
# (the library's install test builds a program with it); clang with
# its 32-bit libFuzzer, sanitizer and profile runtimes (the fuzz targets, the coverage
# build) and llvm's profile tools (llvm-profdata, llvm-cov); valgrind (the race detector
# of the thread test: ThreadSanitizer has no 32-bit x86 runtime); abigail-tools (abidiff: the
# library's ABI against its baseline). With --bench, also the
# yardsticks that bench/compare.sh times jbigtool against (never the tests): tiffcp
# (libtiff-tools; its CCITT G4 only) and jbig2dec.
set -euo pipefail
bench=0
for arg in "$@"; do
  case $arg in
    --bench) bench=1 ;;
    *) echo "usage: scripts/setup.sh [--bench]" >&2; exit 2 ;;
  esac
done

. "$(dirname "${BASH_SOURCE[0]}")/apt.sh"

# Can g++ build and run a 32-bit C++ program with ASan and UBSan?
multilib_works() {
  command -v g++ >/dev/null || return 1
  local dir
  dir=$(mktemp -d)
  printf '#include <vector>\nint main() { std::vector<int> v(3); return v[1]; }\n' > "$dir/t.cpp"
  g++ -m32 -fsanitize=address,undefined "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1 && "$dir/t"
  local ok=$?
  rm -rf "$dir"
  return $ok
}

# Can clang build and run a 32-bit libFuzzer target with ASan and UBSan?
fuzzer_works() {
  command -v clang++ >/dev/null || return 1
  local dir
  dir=$(mktemp -d)
  printf '#include <cstdint>\n#include <cstddef>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' > "$dir/f.cpp"
  clang++ -m32 -fsanitize=fuzzer,address,undefined "$dir/f.cpp" -o "$dir/f" >/dev/null 2>&1 && "$dir/f" -runs=1 >/dev/null 2>&1
  local ok=$?
  rm -rf "$dir"
  return $ok
}

# Can clang build and run a 32-bit program with source-based coverage (scripts/coverage.sh),
# and are llvm-profdata and llvm-cov there to read what it writes?
coverage_works() {
  command -v clang++ >/dev/null && command -v llvm-profdata >/dev/null && command -v llvm-cov >/dev/null || return 1
  local dir
  dir=$(mktemp -d)
  printf 'int main() { return 0; }\n' > "$dir/c.cpp"
  clang++ -m32 -fprofile-instr-generate -fcoverage-mapping "$dir/c.cpp" -o "$dir/c" >/dev/null 2>&1 \
    && LLVM_PROFILE_FILE="$dir/c.profraw" "$dir/c" && llvm-profdata merge "$dir/c.profraw" -o "$dir/c.profdata" >/dev/null 2>&1
  local ok=$?
  rm -rf "$dir"
  return $ok
}

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v make >/dev/null || missing+=(make)
command -v nm >/dev/null || missing+=(binutils)
command -v python3 >/dev/null || missing+=(python3)
command -v pkg-config >/dev/null || missing+=(pkgconf)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
multilib_works || missing+=(g++ g++-multilib)
command -v valgrind >/dev/null || missing+=(valgrind)
command -v abidiff >/dev/null || missing+=(abigail-tools)

if [ ${#missing[@]} -gt 0 ]; then
  apt_install "${missing[@]}"
  multilib_works || { echo "setup: g++ still cannot build 32-bit programs with sanitizers" >&2; exit 1; }
fi
# Can g++ link a 32-bit program against libspng?
spng_works() {
  local dir
  dir=$(mktemp -d)
  printf '#include <spng.h>\nint main() { spng_ctx_free(spng_ctx_new(0)); return 0; }\n' > "$dir/p.cpp"
  g++ -m32 "$dir/p.cpp" -L/usr/lib/i386-linux-gnu -lspng -o "$dir/p" >/dev/null 2>&1 && "$dir/p"
  local ok=$?
  rm -rf "$dir"
  return $ok
}
if ! spng_works; then
  apt_install libspng-dev:i386 zlib1g-dev:i386
  spng_works || { echo "setup: g++ still cannot link the 32-bit libspng" >&2; exit 1; }
fi
# The native one too: the 64-bit jbigtool's PNG support.
spng64_works() {
  local dir
  dir=$(mktemp -d)
  printf '#include <spng.h>\nint main() { spng_ctx_free(spng_ctx_new(0)); return 0; }\n' > "$dir/p.cpp"
  g++ "$dir/p.cpp" -lspng -o "$dir/p" >/dev/null 2>&1 && "$dir/p"
  local ok=$?
  rm -rf "$dir"
  return $ok
}
if ! spng64_works; then
  apt_install libspng-dev zlib1g-dev
  spng64_works || { echo "setup: g++ still cannot link the native libspng" >&2; exit 1; }
fi
# clang's packages only once g++'s multilib is there: the 32-bit fuzzer links against it.
# The same runtime package holds the 32-bit profile runtime of the coverage build; llvm
# brings llvm-profdata and llvm-cov.
if ! fuzzer_works || ! coverage_works; then
  apt_install clang libclang-rt-dev llvm
  fuzzer_works || { echo "setup: clang still cannot build 32-bit fuzz targets" >&2; exit 1; }
  coverage_works || { echo "setup: clang still cannot build 32-bit programs with coverage" >&2; exit 1; }
fi
# The comparison script's yardsticks, only when asked for.
if [ $bench = 1 ]; then
  yardsticks=()
  command -v tiffcp >/dev/null || yardsticks+=(libtiff-tools)
  command -v jbig2dec >/dev/null || yardsticks+=(jbig2dec)
  [ ${#yardsticks[@]} -eq 0 ] || apt_install "${yardsticks[@]}"
fi
# The Python package (python/, scripts/test-python.sh): Debian's python3 with its headers,
# pybind11, setuptools and venv (pip install . builds from the sources with nothing
# fetched), and what the package and its tests use: numpy, Pillow, tifffile, pytest.
python_works() {
  [ -f /usr/include/pybind11/pybind11.h ] \
    && [ "$(dpkg-query -W -f '${db:Status-Status}' python3-venv 2>/dev/null)" = installed ] \
    && /usr/bin/python3 -c 'import numpy, PIL, tifffile, pytest, pybind11, setuptools, sysconfig, os
assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))' >/dev/null 2>&1
}
if ! python_works; then
  apt_install python3-dev python3-numpy python3-pil python3-tifffile python3-pytest pybind11-dev python3-pybind11 \
    python3-setuptools python3-venv
  python_works || { echo "setup: Debian's python3 still lacks numpy, Pillow, tifffile, pytest or pybind11" >&2; exit 1; }
fi
echo "setup: cmake $(cmake --version | head -n1 | awk '{print $3}'), $(g++ --version | head -n1), $(clang++ --version | head -n1), $(valgrind --version)"
