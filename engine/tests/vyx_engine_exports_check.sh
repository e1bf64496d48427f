#!/bin/sh
# Passes when the library's dynamic symbol table defines each named function and
# nothing else but C functions of the programming interface (Vyx<Family>_<name>):
# no C++ symbol, no helper, no standard-library instance. Named functions outside
# that pattern (the bank file functions, the developer entry routines) are allowed
# because they are named.
#   vyx_engine_exports_check.sh <nm> <libVyxEngine.so> <function>...
nm_tool=$1
library=$2
shift 2
defined=$("$nm_tool" -D --defined-only "$library" | awk '{ print $3 }' | sort) || exit 1
[ -n "$defined" ] || { echo "no symbols read from $library"; exit 1; }
status=0
for name in "$@"; do
    if ! printf '%s\n' "$defined" | grep -qx "$name"; then
        echo "not exported: $name"
        status=1
    fi
done
named=$(printf '%s\n' "$@")
internal=$(printf '%s\n' "$defined" | grep -Evx 'Vyx[A-Za-z]+_[A-Za-z0-9_]+' | grep -Fvx "$named")
if [ -n "$internal" ]; then
    echo "internal symbols exported:"
    printf '%s\n' "$internal"
    status=1
fi
exit $status
