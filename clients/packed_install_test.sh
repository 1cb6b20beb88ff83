#!/bin/sh
# The packed host libraries (clients/pack) installed into fresh host folders
# with no registry, and the README's client examples run there with no binary
# path given: the clients must find the binaries of their platform package
# (npm) and of the wheel (Python). axbridge itself, with no X display, must
# answer that it may not drive the windows (no display); axbridge-sim, found the same way,
# must fit the demo's terminal. Then the Python client's source folder
# installs offline and is left as it was.
#   packed_install_test.sh README.md BIN_DIR DEMO_DIR
set -eu
readme=$1
bin=$2
demo=$(cd "$3" && pwd)
clients=$(cd "$(dirname "$0")" && pwd)
python=${AXBRIDGE_PYTHON:-/usr/bin/python3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

fail() {
    echo "$1"
    for file in out err; do [ -f "$dir/$file" ] && { echo "--- $file"; cat "$dir/$file"; }; done
    exit 1
}

block() {
    awk -v fence="$1" '/^### Driving axbridge from a host/ { section = 1 }
        section && $0 == "```" fence { inside = 1; next }
        inside && /^```$/ { exit }
        inside' "$readme"
}

# No binary on the way except the packages': no AXBRIDGE_PATH, no display, a PATH without the build.
unset AXBRIDGE_PATH AXBRIDGE_SIM_PATH DISPLAY WAYLAND_DISPLAY
sh "$clients/pack" "$bin" "$dir/packed" || fail "pack failed"

# Node: the two tarballs into a host folder; the registry cannot be reached.
mkdir -p "$dir/node" "$dir/npm-cache"
echo '{"name": "host", "private": true}' > "$dir/node/package.json"
(cd "$dir/node" && npm install --offline --no-audit --no-fund --registry http://127.0.0.1:9/ --cache "$dir/npm-cache" \
    "$dir"/packed/axbridge-client-*.tgz "$dir"/packed/axbridge-linux-x64-*.tgz) > "$dir/out" 2> "$dir/err" ||
    fail "npm install of the packed tarballs failed"
[ -x "$dir/node/node_modules/axbridge-linux-x64/bin/axbridge" ] || fail "no binary in the platform package"

block ts | sed "s#AxBridge.start('/path/to/axbridge', {#AxBridge.start({#" > "$dir/node/host.mjs"
grep -q "AxBridge.start({ timeoutMs" "$dir/node/host.mjs" || fail "no Node client example with a path to leave out in $readme"
(cd "$dir/node" && node host.mjs) > "$dir/out" 2> "$dir/err" || fail "Node client example: exit status $?"
grep -q "grant the Accessibility permission first" "$dir/err" || fail "Node client example: axbridge not found or not asked"

final="$dir/final.json"
block ts | sed -e "s#^import { AxBridge, AxBridgeError } from 'axbridge-client';#import { AxBridge, AxBridgeError, resolveBinary } from 'axbridge-client';#" \
    -e "s#AxBridge.start('/path/to/axbridge', {#AxBridge.start(resolveBinary({ name: 'axbridge-sim' }), { args: ['$demo/desktop.json', '--final', '$final'],#" \
    > "$dir/node/sim.mjs"
(cd "$dir/node" && node sim.mjs) > "$dir/out" 2> "$dir/err" || fail "Node client example on axbridge-sim: exit status $?"
grep -q "width: 900" "$dir/out" || fail "Node client example on axbridge-sim: no fit printed"
[ -f "$final" ] || fail "Node client example on axbridge-sim: no final state"

# Python: the wheel into a fresh virtual environment, without an index.
"$python" -m venv "$dir/venv"
"$dir/venv/bin/python" -m pip install --no-index --disable-pip-version-check --quiet "$dir"/packed/axbridge_client-*.whl \
    > "$dir/out" 2> "$dir/err" || fail "pip install of the wheel failed"
block python | sed 's#AxBridge(\["/path/to/axbridge"\], #AxBridge(#' > "$dir/host.py"
grep -q "AxBridge(timeout=10)" "$dir/host.py" || fail "no Python client example with a path to leave out in $readme"
(cd "$dir" && "$dir/venv/bin/python" host.py) > "$dir/out" 2> "$dir/err" || fail "Python client example: exit status $?"
(cd "$dir" && "$dir/venv/bin/python" -c 'from axbridge_client import AxBridge
with AxBridge() as bridge: print(bridge.hello().reason)') > "$dir/out" 2> "$dir/err" || fail "Python client: hello failed"
grep -qx "no-display" "$dir/out" || fail "Python client: axbridge not found or not asked"
rm -f "$final"
block python | sed -e 's#^from axbridge_client import AxBridge, AxBridgeError, Bounds#from axbridge_client import AxBridge, AxBridgeError, Bounds, find_binary#' \
    -e "s#AxBridge(\[\"/path/to/axbridge\"\], #AxBridge([find_binary(\"axbridge-sim\"), \"$demo/desktop.json\", \"--final\", \"$final\"], #" \
    > "$dir/sim.py"
(cd "$dir" && "$dir/venv/bin/python" sim.py) > "$dir/out" 2> "$dir/err" || fail "Python client example on axbridge-sim: exit status $?"
grep -q "width=900" "$dir/out" || fail "Python client example on axbridge-sim: no fit printed"

# The source folder installs offline, build isolation and all, and nothing is written into it.
cp -R "$clients/python" "$dir/source"
find "$dir/source" -name __pycache__ -prune -exec rm -rf {} +
(cd "$dir/source" && find . | sort) > "$dir/before"
"$dir/venv/bin/python" -m pip install --no-index --disable-pip-version-check --quiet --force-reinstall "$dir/source" \
    > "$dir/out" 2> "$dir/err" || fail "pip install of the source folder failed"
(cd "$dir/source" && find . | sort) > "$dir/after"
diff "$dir/before" "$dir/after" > "$dir/out" || fail "pip install wrote into the source folder"
echo "the packed clients installed with no registry and found their binaries"
