"""A process that speaks the line protocol badly, for the client's tests:
  python3 fake_bridge.py MODE
silent: reads, never answers; garbage: answers a line that is no JSON;
wrong-id: answers with an id nobody asked for; exit-mid-call: exits on the
first line without answering; exit-at-once: exits before reading anything.
"""
import json
import sys

mode = sys.argv[1]
if mode == "exit-at-once":
    sys.exit(3)
for line in sys.stdin:
    request_id = json.loads(line)["id"]
    if mode == "garbage":
        print("not json", flush=True)
    elif mode == "wrong-id":
        print(json.dumps({"id": request_id + 1000, "ok": True, "data": {}}), flush=True)
    elif mode == "exit-mid-call":
        sys.exit(4)
