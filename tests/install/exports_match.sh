# Sourced by check_exports.sh and check_exports_pe.sh: the functions the header
# declares (JBC_API ... jbc_NAME()) against those the library exports.
#   declared_functions HEADER: the declared names, sorted (exits when there are none)
#   same_functions DECLARED EXPORTED: prints what is in one list alone; fails if anything is

declared_functions() {
  local names
  names=$(grep -o '^JBC_API[^(]*(' "$1" | grep -o 'jbc_[a-z0-9_]*($' | tr -d '(' | sort -u)
  [ -n "$names" ] || { echo "no JBC_API function found in $1" >&2; exit 1; }
  echo "$names"
}

same_functions() {
  [ "$1" = "$2" ] && return 0
  echo "exported but not declared in the header:"
  comm -13 <(echo "$1") <(echo "$2") | sed 's/^/  /'
  echo "declared in the header but not exported:"
  comm -23 <(echo "$1") <(echo "$2") | sed 's/^/  /'
  return 1
}
