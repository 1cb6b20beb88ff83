#!/bin/sh
# The simulator guide's first scenario, taken from the guide itself, answers
# its "list" exactly as the guide shows.
#   simulator_first_example.sh docs/simulator.md path/to/axbridge-sim
set -eu
guide=$1
sim=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

awk '/^## A first scenario/ { section = 1 }
    section && $0 == "```json" { inside = 1; next }
    inside && /^```$/ { exit }
    inside' "$guide" >"$dir/first.json"
shown=$(awk '/^## A first scenario/ { section = 1 }
    section && /^\$ printf/ { getline; print; exit }' "$guide")
[ -s "$dir/first.json" ] && [ -n "$shown" ] || { echo "the guide's first example was not found" >&2; exit 1; }

answered=$(printf '%s\n' '{"id":1,"action":"list"}' | "$sim" "$dir/first.json")
if [ "$answered" != "$shown" ]; then
    echo "the guide shows:  $shown" >&2
    echo "axbridge-sim said: $answered" >&2
    exit 1
fi
echo "the guide's first example answers as shown"
