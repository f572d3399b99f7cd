#!/usr/bin/env bash
# Fails when the compiled code of a build calls a pure virtual method outright,
# naming each object file and function that does. The optimizer writes such a call
# where it proved that a virtual call can reach nothing else: an object reached
# through an interface declared for one file alone (in an anonymous namespace or
# inside a function) that no class of that file implements, which at run time ends
# the program with "pure virtual method called". Only code compiled with
# devirtualization (-O2, or -fdevirtualize) shows it; the objects' relocations are
# read, nothing is compiled.
# Usage: scripts/pure-virtual-calls.sh build-dir...
set -euo pipefail
case "${1:-}" in
-h | --help | "") sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; [[ -n "${1:-}" ]]; exit $? ;;
esac
for dir in "$@"; do
  if [[ ! -d "$dir" ]]; then
    echo "pure-virtual-calls: $dir: No such directory" >&2
    exit 2
  fi
done
# objdump names every file it reads, then the relocations of each section.
files=$(find "$@" -name '*.o' -type f -print0 | xargs -0 -r -n 200 objdump -r 2>/dev/null |
  awk '/:[ \t]+file format / { file = $1; sub(/:$/, "", file); next }
       /^RELOCATION RECORDS FOR / { text = ($4 ~ /^\[\.text/); next }
       text && $2 ~ /^R_X86_64_(PLT32|PC32)$/ && $3 ~ /^__cxa_pure_virtual([-+]|$)/ { print file }' | sort -u)
if [[ -z "$files" ]]; then
  echo "pure-virtual-calls: no code calls a pure virtual method outright"
  exit 0
fi
while IFS= read -r file; do
  objdump -dr -C --no-show-raw-insn "$file" |
    awk -v file="$file" '/^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name); next }
                         /R_X86_64_(PLT32|PC32)[ \t]+__cxa_pure_virtual/ { print file ": " name " calls a pure virtual method" }' |
    sort -u >&2
done <<<"$files"
exit 1
