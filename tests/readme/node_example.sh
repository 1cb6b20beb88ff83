#!/bin/sh
# Runs the README's Node.js host example, taken from the README itself, against
# axbridge-sim: on the demo desktop, without the permission, and with a process
# that ends at once. Each run must end on its own (no hang) and cleanly.
#   node_example.sh README.md path/to/axbridge-sim path/to/demo
set -eu
readme=$1
sim=$2
demo=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

awk '/^### Driving axbridge from a host/ { section = 1 }
     section && /^```js$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside' "$readme" > "$dir/host.js"
test -s "$dir/host.js" || { echo "no js example in $readme"; exit 1; }

fail() {
    echo "$1"
    echo "--- stdout"; cat "$dir/out"
    echo "--- stderr"; cat "$dir/err"
    exit 1
}

run() {
    set +e
    node "$(dirname "$0")/bounded.js" 30 node "$dir/host.js" "$@" > "$dir/out" 2> "$dir/err"
    status=$?
    set -e
}

# The demo desktop: the first Terminal window is fitted, then put back at exit.
run "$sim" "$demo/desktop.json" --final "$dir/final.json"
[ "$status" -eq 0 ] || fail "demo desktop: exit status $status"
grep -q "ok: true" "$dir/out" || fail "demo desktop: no successful fit printed"
node "$(dirname "$0")/put_back.js" "$dir/final.json" || fail "demo desktop: window not put back"

# Without the permission: the early return still closes axbridge's input.
printf '%s' '{"trusted": false}' > "$dir/untrusted.json"
run "$sim" "$dir/untrusted.json"
[ "$status" -eq 0 ] || fail "untrusted: exit status $status (124 is a hang)"
grep -q "grant the Accessibility permission first" "$dir/out" || fail "untrusted: no message"

# axbridge-sim without its scenario ends at once with status 2: the pending
# call fails with that reason, nothing is left unhandled.
run "$sim"
[ "$status" -eq 1 ] || fail "early exit: exit status $status (124 is a hang)"
grep -q "axbridge ended (status 2)" "$dir/err" || fail "early exit: reason not reported"
if grep -q -e "Unhandled" -e "EPIPE" -e "    at " "$dir/err"; then fail "early exit: unhandled error"; fi
echo "the README's Node example passed on all three desktops"
