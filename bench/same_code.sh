#!/usr/bin/env bash
# Whether two builds of a binary (the module, the library) hold the same machine code:
# their disassemblies (objdump -d, OBJDUMP to name another) compared with the addresses
# and the symbol offsets masked, so that code that only moved counts as the same. A
# speed that rests on the compiled code stays what it was when this prints "same".
#   bench/same_code.sh OLD NEW
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: bench/same_code.sh OLD NEW" >&2; exit 2; }
objdump=${OBJDUMP:-objdump}
masked() {
  "$objdump" -d --no-show-raw-insn "$1" | tail -n +4 |
    sed -E 's/^ *[0-9a-f]+:\t//; s/0x[0-9a-f]+/X/g; s/\b[0-9a-f]{4,}\b/X/g; s/<[^>]*>/<>/g'
}
old=$(mktemp) new=$(mktemp)
trap 'rm -f "$old" "$new"' EXIT
masked "$1" > "$old"
masked "$2" > "$new"
if cmp -s "$old" "$new"; then
  echo "same: $(grep -c . "$new") lines of machine code ($(basename "$1"))"
else
  echo "different: $(diff "$old" "$new" | grep -c '^[<>]') of $(grep -c . "$new") lines ($(basename "$1")); the first:"
  diff "$old" "$new" | head -20
  exit 1
fi
