#!/usr/bin/env bash
# Two library benchmarks side by side (library_bench of two builds): run in turn ROUNDS
# times (default 5; the side that goes first alternates), pinned to one core (CORE,
# default the last); prints each page's median decode, streamed decode and encode
# megapixels per second for both, and the ratios B/A. Paired runs, since a busy machine
# moves unpaired figures by far more than a change does. LABEL_A and LABEL_B name them.
#   bench/library/paired.sh BENCH_A BENCH_B [library_bench ARGUMENTS ...]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: bench/library/paired.sh BENCH_A BENCH_B [ARGUMENTS ...]" >&2; exit 2; }
a=$1 b=$2
shift 2
rounds=${ROUNDS:-5}
core=${CORE:-$(($(nproc) - 1))}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for r in $(seq "$rounds"); do
  sides="a b"
  [ $((r % 2)) -eq 0 ] && sides="b a"
  for side in $sides; do
    bench=$a
    [ "$side" = b ] && bench=$b
    taskset -c "$core" "$bench" "$@" >>"$out/$side"
  done
done
/usr/bin/python3 - "$out/a" "$out/b" "${LABEL_A:-A: $a}" "${LABEL_B:-B: $b}" <<'PY'
import re, statistics, sys
def rows(path):
    table = {}
    for line in open(path):
        f = line.split()
        if len(f) == 7 and f[1].isdigit() and re.match(r"^[0-9.]+$", f[3]):
            table.setdefault((f[0], f[1]), []).append([float(x) for x in f[3:6]])
    return table
a, b = rows(sys.argv[1]), rows(sys.argv[2])
print(f"library MP/s, medians of {len(next(iter(a.values())))} paired rounds")
print(f"  A = {sys.argv[3]}\n  B = {sys.argv[4]}")
print(f"{'page':<20} {'layers':>6} | {'A decode':>8} {'stream':>8} {'encode':>8} | {'B decode':>8} {'stream':>8} {'encode':>8} | {'B/A dec':>7} {'stream':>6} {'encode':>6}")
for key in a:
    if key not in b:
        continue
    s = [statistics.median(v[i] for v in a[key]) for i in range(3)]
    p = [statistics.median(v[i] for v in b[key]) for i in range(3)]
    r = [y / x if x else float("nan") for x, y in zip(s, p)]
    print(f"{key[0]:<20} {key[1]:>6} | {s[0]:8.0f} {s[1]:8.0f} {s[2]:8.0f} | {p[0]:8.0f} {p[1]:8.0f} {p[2]:8.0f} | "
          f"{r[0]:7.2f} {r[1]:6.2f} {r[2]:6.2f}")
PY
