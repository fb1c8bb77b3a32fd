#!/usr/bin/env bash
# Two builds of the module side by side: runs the load and the save benchmark of one
# build (BENCH_DIR, default build/bench) against module OLD and module NEW in turn,
# ROUNDS times (default 5; the side that goes first alternates), pinned to one core
# (CORE, default the last), and prints each page's median best time for both and the
# median of the rounds' ratios new/old. Paired runs, since a busy machine moves
# unpaired figures by far more than a change does.
#   bench/paired.sh OLD.so NEW.so
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: bench/paired.sh OLD.so NEW.so" >&2; exit 2; }
old=$1 new=$2
here=$(cd "$(dirname "$0")/.." && pwd)
bench_dir=${BENCH_DIR:-$here/build/bench}
rounds=${ROUNDS:-5}
core=${CORE:-$(($(nproc) - 1))}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for r in $(seq "$rounds"); do
  for what in load save; do
    sides="old new"
    [ $((r % 2)) -eq 0 ] && sides="new old"
    for side in $sides; do
      module=$old
      [ "$side" = new ] && module=$new
      taskset -c "$core" "$bench_dir/$what/${what}_bench" --module "$module" >>"$out/$what.$side"
    done
  done
done
# A row: the page's name runs up to the size (WxH); best ms is the first field after the
# size whose text has a point and follows the hash or the byte count.
for what in load save; do
  /usr/bin/python3 - "$what" "$out/$what.old" "$out/$what.new" <<'PY'
import re, statistics, sys
what, files = sys.argv[1], sys.argv[2:]
def rows(path):
    times = {}
    for line in open(path):
        m = re.match(r"(.+?)\s+(\d+x\d+)\s+(.*)", line)
        if not m or line.startswith(("load ", "save ")):
            continue
        fields = m.group(3).split()
        ms = next(f for f in fields if re.fullmatch(r"\d+\.\d+", f))
        times.setdefault(m.group(1).strip(), []).append(float(ms))
    return times
old, new = rows(files[0]), rows(files[1])
print(f"{what:28s} {'old ms':>9s} {'new ms':>9s} {'new/old':>8s}  (ratios of the rounds: min .. max)")
for name in old:
    a, b = statistics.median(old[name]), statistics.median(new[name])
    ratios = [y / x for x, y in zip(old[name], new[name])]
    print(f"{name:28s} {a:9.2f} {b:9.2f} {statistics.median(ratios):8.3f}  ({min(ratios):.3f} .. {max(ratios):.3f})")
PY
done
