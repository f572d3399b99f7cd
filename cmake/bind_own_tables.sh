#!/usr/bin/env bash
# Link launcher of the tree's shared libraries and plug-ins. A library's vtables,
# type information and their names are data, which -Bsymbolic-functions leaves to
# the loader: it would look up each of the library's own references to them through
# the libraries loaded before it, at every start. This links the library, lists the
# data objects it defines other than those, and links it again with that list as
# its dynamic list: the objects listed stay with the loader (a program may hold a
# copy of one, made at its load), and everything else the library defines binds
# inside it. A program's or another library's copy of a vtable or of type
# information stays equal to the library's own: a copy holds the same entries, and
# type information is compared by its name.
set -euo pipefail

out=
shared=
previous=
for argument in "$@"; do
    [[ $previous == -o ]] && out=$argument
    [[ $argument == -shared ]] && shared=1
    previous=$argument
done
"$@"
[[ -n $shared && -n $out ]] || exit 0

symbols=$(nm -D --defined-only --format=posix "$out")
kept=$(awk '$2 ~ /^[BDGRSVu]$/ && $1 !~ /^_ZT[VIS]/ { sub(/@.*/, "", $1); print "  \"" $1 "\";" }' <<<"$symbols")
# A library with no such object binds all it defines inside it.
[[ -n $kept ]] || exec "$@" -Wl,-Bsymbolic
list=$(mktemp "$out.dynamic-list.XXXXXX")
trap 'rm -f "$list"' EXIT
printf '{\n%s\n};\n' "$kept" >"$list"
"$@" "-Wl,--dynamic-list=$list"
