#!/bin/sh
# Runs the README's Node.js and Python client examples, taken from the README
# itself, against axbridge-sim on the demo desktop, with the path the example
# shows replaced by the simulator's: each must fit the first terminal window,
# print the report, and put the window back when it closes. The Python one
# runs on AXBRIDGE_PYTHON (by default the system's python3).
#   client_examples.sh README.md path/to/axbridge-sim path/to/demo path/to/clients
set -eu
readme=$1
sim=$2
demo=$3
clients=$4
python=${AXBRIDGE_PYTHON:-/usr/bin/python3}
bounded="$(cd "$(dirname "$0")" && pwd)/bounded.js"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

block() {
    awk -v fence="$1" '/^### Driving axbridge from a host/ { section = 1 }
        section && $0 == "```" fence { inside = 1; next }
        inside && /^```$/ { exit }
        inside' "$readme"
}

fail() {
    echo "$1"
    echo "--- stdout"; cat "$dir/out"
    echo "--- stderr"; cat "$dir/err"
    exit 1
}

put_back() {
    node "$(dirname "$0")/put_back.js" "$dir/final.json" || fail "$1: window not put back"
}

# The Node.js client, installed as a host installs it: a package of its own in node_modules.
mkdir -p "$dir/node/node_modules"
ln -s "$clients/node" "$dir/node/node_modules/axbridge-client"
block ts | sed "s#AxBridge.start('/path/to/axbridge', {#AxBridge.start('$sim', { args: ['$demo/desktop.json', '--final', '$dir/final.json'],#" \
    > "$dir/node/host.mjs"
grep -q -- "--final" "$dir/node/host.mjs" || { echo "no Node client example to run in $readme"; exit 1; }
(cd "$dir/node" && node "$bounded" 30 node host.mjs) > "$dir/out" 2> "$dir/err" || fail "Node client example: exit status $?"
grep -q "width: 900" "$dir/out" || fail "Node client example: no fit printed"
put_back "Node client example"

rm -f "$dir/final.json"
block python | sed "s#AxBridge(\[\"/path/to/axbridge\"\]#AxBridge([\"$sim\", \"$demo/desktop.json\", \"--final\", \"$dir/final.json\"]#" \
    > "$dir/host.py"
grep -q -- "--final" "$dir/host.py" || { echo "no Python client example to run in $readme"; exit 1; }
PYTHONPATH="$clients/python/src" node "$bounded" 30 "$python" "$dir/host.py" > "$dir/out" 2> "$dir/err" ||
    fail "Python client example: exit status $?"
grep -q "width=900" "$dir/out" || fail "Python client example: no fit printed"
put_back "Python client example"
echo "the README's client examples passed"
