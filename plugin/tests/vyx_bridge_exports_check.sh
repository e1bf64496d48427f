#!/bin/sh
# Passes when the library's dynamic symbol table defines exactly the named functions.
#   vyx_bridge_exports_check.sh <nm> <libvyx_bridge.so> <function>...
nm_tool=$1
library=$2
shift 2
defined=$("$nm_tool" -D --defined-only "$library" | awk '{ print $3 }' | sort) || exit 1
[ -n "$defined" ] || { echo "no symbols read from $library"; exit 1; }
expected=$(printf '%s\n' "$@" | sort)
if [ "$defined" != "$expected" ]; then
    echo "exported symbols differ from the expected list:"
    printf '%s\n' "$expected" > "${TMPDIR:-/tmp}/vyx_bridge_expected.$$"
    printf '%s\n' "$defined" | diff "${TMPDIR:-/tmp}/vyx_bridge_expected.$$" -
    rm -f "${TMPDIR:-/tmp}/vyx_bridge_expected.$$"
    exit 1
fi
