#!/bin/sh
# The layer check on small trees: a clean one passes, and an upward include
# planted in each form it must read fails it.
#   include_graph.sh SCRIPT
set -eu
script=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

plant() {
    rm -rf "$root/src"
    mkdir -p "$root/src/model" "$root/src/actions"
    printf '#pragma once\n' >"$root/src/actions/handle.hpp"
    printf '#pragma once\n#include <vector>\n#include <sys/uio.h>\n#include "model/other.hpp"\n%s\n' "$1" \
        >"$root/src/model/state.hpp"
    printf '#pragma once\n' >"$root/src/model/other.hpp"
}

expect() {
    want=$1
    line=$2
    plant "$line"
    if sh "$script" "$root" >"$root/out" 2>&1; then got=0; else got=1; fi
    if [ "$got" != "$want" ]; then
        echo "include-graph exited $got, not $want, with: $line" >&2
        cat "$root/out" >&2
        exit 1
    fi
}

expect 0 '#include "model/other.hpp"'
expect 0 '#include <unicode/uchar.h>'
expect 1 '#include "actions/handle.hpp"'
expect 1 '#include <actions/handle.hpp>'
expect 1 '#  include "actions/handle.hpp"'
expect 1 '  #include <actions/handle.hpp>'
expect 1 '#import "actions/handle.hpp"'
echo "every planted upward include failed the check; the clean trees passed"
