#!/usr/bin/env bash
# Makes every global name of the static library's one object local but the jbc_
# functions. Inline variables the compiler gave GNU unique binding are weakened first:
# objcopy localizes weak names, not unique ones.
#   localize_names.sh OBJCOPY NM OBJECT
set -euo pipefail
objcopy=$1
nm=$2
object=$3
unique=$("$nm" "$object" | awk '$2 == "u" { print "--weaken-symbol=" $3 }')
# shellcheck disable=SC2086 # one option a name
[ -z "$unique" ] || "$objcopy" $unique "$object"
"$objcopy" --wildcard --keep-global-symbol='jbc_*' --remove-section=.group "$object"
