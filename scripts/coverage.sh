#!/usr/bin/env bash
# How much of the module's code the tests and the fuzz corpora reach. Builds everything
# with clang's source-based coverage (32-bit, -fprofile-instr-generate -fcoverage-mapping)
# in its own build folder, runs the plain test suite, replays every fuzz corpus (the seed
# corpora, and the corpora fuzz/run grew where its work folder is found) and the hostile
# corpus (tests/data/hostile, through jbigtool info and decode), merges the profiles and
# prints line, branch and function coverage per folder of module code, then the total.
# Leaves in the build folder:
#   coverage-html/index.html  the annotated sources (line counts, branch counts)
#   coverage-gaps.txt         every line and branch of module code that nothing reached (in a
#                             template: in one of its instantiations; in a macro: at its use)
#   coverage.profdata         the merged profile
#
#   scripts/coverage.sh [--build-dir DIR] [--jobs J] [--fuzz-work DIR]
#
# Defaults: build-cov in the checkout, 8 jobs, fuzz work folder build-fuzz/fuzz-work.
# Needs clang, llvm (llvm-profdata, llvm-cov) and the 32-bit profile runtime of
# libclang-rt-dev, which scripts/setup.sh installs. Exits 1 when a test or a replay
# fails (the table is printed all the same), 2 when the toolchain is missing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=build-cov
jobs=8
fuzz_work=
module_folders=(abi arith decoder encoder format filter tables)

usage() {
  sed -n '/^#   scripts\/coverage.sh/,/^# fails/p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=${2:?}; shift 2 ;;
    --build-dir=*) build_dir=${1#*=}; shift ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --jobs=*) jobs=${1#*=}; shift ;;
    --fuzz-work) fuzz_work=${2:?}; shift 2 ;;
    --fuzz-work=*) fuzz_work=${1#*=}; shift ;;
    -h|--help) usage ;;
    *) echo "coverage: unknown argument '$1'" >&2; usage ;;
  esac
done
case "$build_dir" in /*) ;; *) build_dir=$root/$build_dir ;; esac
[ -n "$fuzz_work" ] || fuzz_work=$root/build-fuzz/fuzz-work
case "$fuzz_work" in /*) ;; *) fuzz_work=$PWD/$fuzz_work ;; esac

# ---- The toolchain ---------------------------------------------------------------------
tool() {
  local name
  for name in "$1" "$1-14"; do
    if command -v "$name" >/dev/null; then echo "$name"; return; fi
  done
  echo "coverage: $1 is missing (scripts/setup.sh installs clang and llvm)" >&2
  exit 2
}
command -v cmake >/dev/null || { echo "coverage: cmake is missing (scripts/setup.sh installs it)" >&2; exit 2; }
command -v python3 >/dev/null || { echo "coverage: python3 is missing (scripts/setup.sh installs it)" >&2; exit 2; }
tool clang++ >/dev/null
profdata=$(tool llvm-profdata)
llvm_cov=$(tool llvm-cov)
coverage_flags="-fprofile-instr-generate -fcoverage-mapping"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'int main() { return 0; }\n' > "$probe/probe.cpp"
if ! clang++ -m32 $coverage_flags "$probe/probe.cpp" -o "$probe/probe" 2> "$probe/log"; then
  cat "$probe/log" >&2
  echo "coverage: clang++ cannot build a 32-bit program with coverage (the 32-bit profile runtime comes with libclang-rt-dev; scripts/setup.sh installs it)" >&2
  exit 2
fi

# ---- Build -----------------------------------------------------------------------------
# The flags go in through the environment, so that they come on top of the project's own
# (-m32, SSE2) in every target, the module, the kernel and the tests alike.
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  echo "coverage: configuring $build_dir"
  CC=clang CXX=clang++ CFLAGS="$coverage_flags" CXXFLAGS="$coverage_flags" LDFLAGS=-fprofile-instr-generate \
    cmake -S "$root" -B "$build_dir" -DJBIG_ARCH=x86 > "$probe/configure.log" 2>&1 || { cat "$probe/configure.log" >&2; exit 2; }
fi
grep -q '^CMAKE_CXX_FLAGS:.*-fcoverage-mapping' "$build_dir/CMakeCache.txt" \
  || { echo "coverage: $build_dir is not a coverage build of this script; use another --build-dir" >&2; exit 2; }
echo "coverage: building in $build_dir"
cmake --build "$build_dir" -j "$jobs" > "$probe/build.log" 2>&1 \
  || { tail -n 40 "$probe/build.log" >&2; echo "coverage: the build failed" >&2; exit 2; }

# ---- Run -------------------------------------------------------------------------------
# Every instrumented program and library (the module, the kernel and the program share a
# process) adds its counts to a small pool of files of its own (%m), whatever the number of
# processes.
profiles=$build_dir/coverage-profiles
rm -rf "$profiles"
mkdir -p "$profiles"
export LLVM_PROFILE_FILE=$profiles/%4m.profraw
failed=0

# The plain suite, without the runs under Valgrind (the same thread test, fifty times
# slower) and without the two symbol checks of the module: the profile runtime linked into
# it writes files and keeps counters, which is what those two refuse.
echo "coverage: the test suite"
ctest --test-dir "$build_dir" -j "$jobs" -E '_helgrind$|_drd$|^Module\.(ReachesMemoryAndFilesOnlyThroughTheKernel|HoldsNoWritableDataOfItsOwn)$' \
  --output-on-failure > "$build_dir/coverage-ctest.log" 2>&1 \
  || { failed=1; echo "coverage: tests failed, see $build_dir/coverage-ctest.log" >&2; }
grep -E 'tests passed|tests failed' "$build_dir/coverage-ctest.log" | tail -n 1 || true

echo "coverage: the fuzz corpora"
for dir in "$root"/fuzz/*; do
  [ -d "$dir" ] || continue
  target=$(basename "$dir")
  replay=$build_dir/fuzz/$target/fuzz_${target}_replay
  [ -d "$dir/corpus" ] && [ -x "$replay" ] || continue
  corpora=("$dir/corpus")
  [ -d "$fuzz_work/$target/corpus" ] && corpora+=("$fuzz_work/$target/corpus")
  # The driver writes the input of a failed check to its working folder.
  (cd "$probe" && "$replay" "${corpora[@]}" > "$probe/replay-$target.log" 2>&1) \
    || { failed=1; tail -n 20 "$probe/replay-$target.log" >&2; echo "coverage: the $target replay failed" >&2; }
  echo "  $target: $(find "${corpora[@]}" -type f | wc -l) inputs (${corpora[*]#$root/})"
done

echo "coverage: the hostile corpus"
jbigtool=$build_dir/host/jbigtool
hostile=0
for file in "$root"/tests/data/hostile/*; do
  [ -f "$file" ] || continue
  # Refusals are what many of these files are for: only a crash counts as a failure.
  # Through the module (its load code) and through the library, the tool's default.
  for command in info decode "info --module" "decode --module"; do
    status=0
    module=()
    [[ "$command" == *--module ]] && module=(--module "$build_dir/filter/jbigfilter.so")
    if [[ "$command" == info* ]]; then
      "$jbigtool" "${module[@]}" info "$file" > /dev/null 2>&1 || status=$?
    else
      "$jbigtool" "${module[@]}" decode "$file" "$probe/out" --passes all > /dev/null 2>&1 || status=$?
    fi
    if [ "$status" -gt 2 ]; then
      failed=1
      echo "coverage: jbigtool $command $(basename "$file") ended with status $status" >&2
    fi
  done
  rm -f "$probe"/out*
  hostile=$((hostile + 1))
done
echo "  $hostile files"

# ---- Report ----------------------------------------------------------------------------
"$profdata" merge -sparse "$profiles"/*.profraw -o "$build_dir/coverage.profdata"
# Every instrumented program and library that ran (the benchmarks did not).
objects=()
while IFS= read -r file; do
  if head -c 4 "$file" | grep -q 'ELF' && readelf -S "$file" 2>/dev/null | grep -q '__llvm_covfun'; then
    # llvm-cov takes the first one bare, every other after -object.
    [ ${#objects[@]} -eq 0 ] && objects+=("$file") || objects+=(-object "$file")
  fi
done < <(find "$build_dir" -path "$build_dir/bench" -prune -o -path '*/CMakeFiles' -prune -o -type f \
              \( -perm -u+x -o -name '*.so' \) -print | sort)
sources=()
for folder in "${module_folders[@]}"; do [ -d "$root/$folder" ] && sources+=("$root/$folder"); done
# llvm-cov warns of "functions with mismatched data": library templates (<bit>, GoogleTest)
# instantiated differently in two programs; it leaves those out, and none is module code.
"$llvm_cov" export -summary-only -instr-profile "$build_dir/coverage.profdata" "${objects[@]}" "${sources[@]}" \
  > "$build_dir/coverage-summary.json" 2> "$probe/llvm-cov.log" || { cat "$probe/llvm-cov.log" >&2; exit 2; }
"$llvm_cov" show -format=html -show-branches=count -show-line-counts-or-regions \
  -output-dir "$build_dir/coverage-html" -instr-profile "$build_dir/coverage.profdata" "${objects[@]}" "${sources[@]}" \
  2> /dev/null
"$llvm_cov" show -format=text -show-branches=count -show-expansions -instr-profile "$build_dir/coverage.profdata" \
  "${objects[@]}" "${sources[@]}" > "$probe/show.txt" 2> /dev/null

python3 - "$root" "$build_dir/coverage-summary.json" "$probe/show.txt" "$build_dir/coverage-gaps.txt" \
  "${module_folders[@]}" <<'EOF'
import json, os, re, sys
root, summary, show, gaps_path, folders = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
files = json.load(open(summary))["data"][0]["files"]
kinds = ("lines", "branches", "functions")
totals = {f: {k: [0, 0] for k in kinds} for f in folders + ["total"]}
for entry in files:
    folder = os.path.relpath(entry["filename"], root).split(os.sep)[0]
    if folder not in folders:
        continue
    for k in kinds:
        for key in (folder, "total"):
            totals[key][k][0] += entry["summary"][k]["covered"]
            totals[key][k][1] += entry["summary"][k]["count"]

def cell(pair):
    covered, count = pair
    if count == 0:
        return f"{'-':>7} {'0/0':>11}"
    return f"{100.0 * covered / count:6.2f}% {f'{covered}/{count}':>11}"

print(f"{'folder':<10} {'lines':>19}   {'branches':>19}   {'functions':>19}")
for key in folders + ["total"]:
    if key != "total" and totals[key]["lines"][1] == 0 and totals[key]["functions"][1] == 0:
        continue  # no code of its own
    name = key + "/" if key != "total" else "total"
    print(f"{name:<10} " + "   ".join(cell(totals[key][k]) for k in kinds))

# Unreached lines and branches, file by file, from the text report: "LINE| COUNT|source"
# and "|  Branch (LINE:COL): [True: N, False: M]", each "|" in front one level down:
# a template's instantiation is one level, a macro's expansion two. A branch inside a
# macro is given at the line that uses the macro.
gaps = []
current = None
site = None
line_re = re.compile(r"^([\s|]*?)\s*(\d+)\|\s*(\S*)\|(.*)$")
branch_re = re.compile(r"Branch \((\d+):(\d+)\): \[True: ([^,]+), False: ([^\]]+)\]")
for text in open(show, errors="replace"):
    text = text.rstrip("\n")
    if text.startswith(root + "/") and text.endswith(":"):
        current = os.path.relpath(text[:-1], root)
        continue
    if current is None:
        continue
    m = branch_re.search(text)
    if m:
        never = [side for side, n in (("true", m.group(3)), ("false", m.group(4))) if n.strip() in ("0", "0.00%")]
        if never:
            where = f"{m.group(1)}:{m.group(2)}"
            if text[:m.start()].count("|") >= 3:
                where = f"{site}: in a macro"
            gaps.append(f"{current}:{where}: branch never {' nor '.join(never)}")
        continue
    m = line_re.match(text)
    if m:
        depth = m.group(1).count("|")
        if depth <= 1:
            site = m.group(2)
        if m.group(3) == "0":
            where = m.group(2) if depth <= 1 else f"{site}: in a macro"
            gaps.append(f"{current}:{where}: line never run: {m.group(4).strip()}")
# A template's lines come once per instantiation.
gaps = list(dict.fromkeys(gaps))
with open(gaps_path, "w") as out:
    out.write("\n".join(gaps) + ("\n" if gaps else ""))
EOF
echo "coverage: $(wc -l < "$build_dir/coverage-gaps.txt") gaps listed in $build_dir/coverage-gaps.txt;" \
  "the report is $build_dir/coverage-html/index.html"
exit "$failed"
