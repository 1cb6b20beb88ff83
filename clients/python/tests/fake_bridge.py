"""A process that speaks the line protocol badly, for the client's tests:
  python3 fake_bridge.py MODE
silent: reads, never answers; garbage: answers a line that is no JSON;
wrong-id: answers with an id nobody asked for; exit-mid-call: exits on the
first line without answering; exit-at-once: exits before reading anything;
late: answers each request only once the next one came (and the last at the
end of its input), with its id as data; stderr-flood: writes 200 kB on
stderr, then answers "status" as trusted; stderr-unterminated: writes two
lines on stderr, CRLF-ended and the last without a newline, then exits.
"""
import json
import sys

mode = sys.argv[1]
if mode == "exit-at-once":
    sys.exit(3)
if mode == "stderr-unterminated":
    sys.stderr.write("first\r\nlast")
    sys.exit(0)
if mode == "stderr-flood":
    sys.stderr.write(("x" * 99 + "\n") * 2000)
    sys.stderr.flush()
held = []


def answer(request_id, data):
    print(json.dumps({"id": request_id, "ok": True, "data": data}), flush=True)


for line in sys.stdin:
    request_id = json.loads(line)["id"]
    if mode == "garbage":
        print("not json", flush=True)
    elif mode == "wrong-id":
        answer(request_id + 1000, {})
    elif mode == "exit-mid-call":
        sys.exit(4)
    elif mode == "stderr-flood":
        answer(request_id, {"trusted": True})
    elif mode == "late":
        for waiting in held:
            answer(waiting, {"id": waiting})
        held = [request_id]
for waiting in held:
    answer(waiting, {"id": waiting})
