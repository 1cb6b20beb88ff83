#!/bin/sh
# Asks a built axbridge "status" and "list" and checks the shape of the
# answers (whether it is trusted depends on the machine): what the macOS CI
# jobs run on the real one, each on its own kind of Mac.
#   smoke.sh AXBRIDGE [ARGUMENT...]
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '%s\n' '{"id":1,"action":"status"}' '{"id":2,"action":"list"}' > "$dir/requests.jsonl"
status=0
"$@" < "$dir/requests.jsonl" > "$dir/answers.jsonl" || status=$?
cat "$dir/answers.jsonl"
[ "$status" -eq 0 ] || { echo "$1 exited with status $status" >&2; exit 1; }
python3 - "$dir/answers.jsonl" <<'PY'
import json
import sys

lines = [json.loads(line) for line in open(sys.argv[1])]
assert len(lines) == 2, lines
status, listing = lines
assert status["id"] == 1 and status["ok"] is True, status
assert set(status["data"]) == {"trusted"} and isinstance(status["data"]["trusted"], bool), status
assert listing["id"] == 2 and listing["ok"] is True, listing
data = listing["data"]
assert isinstance(data["trusted"], bool) and isinstance(data["windows"], list), data
if not data["trusted"]:
    assert data["windows"] == [], data
for item in data["windows"]:
    assert set(item) == {"id", "app", "number", "bounds", "title", "pid", "fullscreen", "minimized"}, item
    assert set(item["bounds"]) == {"x", "y", "width", "height"}, item
print("smoke test passed; trusted =", data["trusted"], "windows =", len(data["windows"]))
PY
