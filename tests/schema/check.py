"""Checks the protocol, scenario and final-state schemas: each is valid JSON
Schema 2020-12, every scenario of the repository and every answer and the
final state of a whole session through axbridge-sim agree with them, and each
refuses wrong documents. Given the log of what the end-to-end tests read from
their children, every answer and final state in it must agree as well.

    python3 check.py SOURCE_DIR AXBRIDGE_SIM [ANSWER_LOG]
"""
import copy
import json
import os
import subprocess
import sys
import tempfile

from jsonschema import Draft202012Validator

source, sim = sys.argv[1], sys.argv[2]
problems = []


def load(path):
    with open(f"{source}/{path}", encoding="utf-8") as f:
        return json.load(f)


protocol = load("docs/protocol.schema.json")
scenario = load("docs/scenario.schema.json")
final_state = load("docs/final.schema.json")
for schema in (protocol, scenario, final_state):
    Draft202012Validator.check_schema(schema)
answers = Draft202012Validator(protocol)
requests = Draft202012Validator({**protocol, "$ref": "#/$defs/request"})
scenarios = Draft202012Validator(scenario)


def with_scenario_schema(schema):
    """A validator of a schema that refers to the scenario schema's value forms."""
    try:
        from referencing import Registry, Resource

        registry = Registry().with_resource(scenario["$id"], Resource.from_contents(scenario))
        return Draft202012Validator(schema, registry=registry)
    except ImportError:  # jsonschema before 4.18
        from jsonschema import RefResolver

        return Draft202012Validator(schema, resolver=RefResolver.from_schema(schema, store={scenario["$id"]: scenario}))


finals = with_scenario_schema(final_state)


def expect(validator, document, valid, what):
    errors = list(validator.iter_errors(document))
    if valid and errors:
        problems.append(f"{what}: refused: {errors[0].message}")
    if not valid and not errors:
        problems.append(f"{what}: accepted, though wrong")


for path in ("demo/desktop.json", "fuzz/desktop.json", "bench/empty_desktop.json"):
    expect(scenarios, load(path), True, path)

# A session of every action through the simulator, on the demo desktop.
first = "E138DF17-7A5D-4484-92C1-13CD1708E4B7"
claude = "6216C3AC-2618-413A-832C-33FA320681E7"
bounds = {"x": 0, "y": 25, "width": 756, "height": 957}
session = [
    {"id": 1, "action": "hello"},
    {"id": 2, "action": "status"},
    {"id": 3, "action": "displays"},
    {"id": 4, "action": "list"},
    {"id": 5, "action": "inspect", "window": first},
    {"id": 6, "action": "locate", "window": claude, "roles": ["AXButton"], "needles": ["Send", "New chat"]},
    {"id": 7, "action": "fit", "window": first, "bounds": bounds},
    {"id": 8, "action": "exit-fullscreen", "window": first},
    {"id": 9, "action": "restore", "window": first, "bounds": bounds, "fullscreen": True},
    {"id": 10, "action": "focus", "window": claude},
    {"id": 11, "action": "inspect", "window": "unknown"},
    {"id": 12, "action": "zoom", "window": first},
    {"id": 13, "action": "fit", "window": first, "bounds": {"x": 0}},
]
succeeding = 10
for request in session[:succeeding]:
    expect(requests, request, True, f"request {request['id']}")
with tempfile.TemporaryDirectory() as folder:
    final_path = os.path.join(folder, "final.json")
    out = subprocess.run([sim, f"{source}/demo/desktop.json", "--final", final_path],
                         input="".join(json.dumps(r) + "\n" for r in session),
                         capture_output=True, text=True, check=True).stdout
    with open(final_path, encoding="utf-8") as f:
        session_final = json.load(f)
expect(finals, session_final, True, "the session's final state")
lines = [json.loads(line) for line in out.splitlines()]
if len(lines) != len(session):
    problems.append(f"{len(lines)} answers to {len(session)} requests")
for line in lines:
    expect(answers, line, True, f"answer {line.get('id')}")
if len(lines) < succeeding or any(line.get("ok") is not True for line in lines[:succeeding]):
    problems.append("the session's own requests should all succeed")

# A watching session: its answers and event lines agree as well.
pane = {"attrs": {"AXPosition": {"point": [0, 25]}, "AXSize": {"size": [800, 600]}, "AXTitle": "one"}}
watched_desktop = {
    "frontmost": 501,
    "apps": [{"pid": 501, "bundle": "com.apple.Terminal", "element": "app"}],
    "elements": {"app": {"attrs": {"AXWindows": {"elements": ["w1"]}, "AXFocusedWindow": {"element": "w1"}}},
                 "w1": pane, "w2": pane, "other": {}},
    "events": [{"after": 2, "attrs": {"w1": {"AXPosition": {"point": [5, 5]}, "AXTitle": "two"}}},
               {"after": 2, "attrs": {"app": {"AXWindows": {"elements": ["w1", "w2"]}}}},
               {"after": 2, "launch": {"pid": 502, "bundle": "com.apple.Terminal", "element": "other"}},
               {"after": 2, "quit": 502}, {"after": 2, "frontmost": 501}, {"after": 2, "trusted": False},
               {"after": 2, "close": "w1"}],
}
expect(scenarios, watched_desktop, True, "the watching scenario")
watch_session = [{"id": 1, "action": "list"}, {"id": 2, "action": "watch"}, {"id": 3, "action": "unwatch"}]
for request in watch_session[1:]:
    expect(requests, request, True, f"request {request['action']}")
with tempfile.NamedTemporaryFile("w", suffix=".json") as desk:
    json.dump(watched_desktop, desk)
    desk.flush()
    out = subprocess.run([sim, desk.name], input="".join(json.dumps(r) + "\n" for r in watch_session),
                         capture_output=True, text=True, check=True).stdout
watch_lines = [json.loads(line) for line in out.splitlines()]
kinds = sorted(line["event"] for line in watch_lines if "event" in line)
if kinds != ["app-launched", "app-quit", "focus", "trust", "window-closed", "window-moved", "window-opened", "window-title"]:
    problems.append(f"the watching session wrote the events {kinds}")
for line in watch_lines:
    expect(answers, line, True, f"watching line {line}")

# Wrong documents are refused.
hello = lines[0]
status = lines[1]
listing = lines[3]
located = lines[5]
untrusted = copy.deepcopy(hello)
untrusted["data"].update(trusted=False, reason="no-window-manager")
expect(answers, untrusted, True, "hello without trust, with its reason")
del untrusted["data"]["reason"]
expect(answers, untrusted, False, "hello without trust and without a reason")
reasoned = copy.deepcopy(hello)
reasoned["data"]["reason"] = "no-permission"
expect(answers, reasoned, False, "hello with trust and a reason")
unknown_kind = copy.deepcopy(hello)
unknown_kind["data"]["apps"][0]["kind"] = "emacs"
expect(answers, unknown_kind, False, "hello whose table holds an unknown kind")
treeless = copy.deepcopy(located)
del treeless["data"]["tree"]
expect(answers, treeless, False, "a locate answer without its tree")
misspelt = copy.deepcopy(status)
misspelt["data"] = {"tursted": True}
expect(answers, misspelt, False, "an answer with a misspelt key")
missing = copy.deepcopy(listing)
del missing["data"]["windows"][0]["pid"]
expect(answers, missing, False, "a list item without its pid")
wrong = copy.deepcopy(status)
wrong["ok"] = "yes"
expect(answers, wrong, False, "ok as a string")
expect(answers, {"id": 3, "ok": False, "error": "WINDOW_LOST"}, False, "an unknown error code")
moved = next(line for line in watch_lines if line.get("event") == "window-moved")
expect(answers, {**moved, "id": 4}, False, "an event line with an id")
expect(answers, {**moved, "bounds": None}, False, "a window-moved without its bounds")
expect(answers, {"event": "window-resized", "window": moved["window"]}, False, "an unknown event")
bad = load("demo/desktop.json")
bad["apps"][0]["pid"] = "88"
expect(scenarios, bad, False, "a scenario whose pid is a string")
expect(scenarios, {"elements": {}, "extras": 1}, False, "a scenario with an unknown key")
shut = copy.deepcopy(session_final)
next(iter(shut["elements"].values()))["closed"] = "no"
expect(finals, shut, False, "a final state whose element's closed is a string")
odd = copy.deepcopy(session_final)
next(iter(odd["elements"].values()))["attrs"]["AXPosition"] = {"point": [1]}
expect(finals, odd, False, "a final state with a point of one coordinate")
expect(finals, {**session_final, "windows": []}, False, "a final state with an unknown key")

logged = 0
logged_events = 0
logged_finals = 0
if len(sys.argv) > 3:
    with open(sys.argv[3], encoding="utf-8", errors="replace") as log:
        for number, text in enumerate(log, 1):
            try:
                line = json.loads(text)
            except ValueError:
                continue  # other programs' output: xwininfo, usage lines...
            if isinstance(line, dict) and "ok" in line and "id" in line:
                logged += 1
                expect(answers, line, True, f"logged answer on line {number}")
            elif isinstance(line, dict) and "event" in line and "ok" not in line:
                logged_events += 1
                expect(answers, line, True, f"logged event line on line {number}")
            elif isinstance(line, dict) and "activations" in line and "elements" in line:
                logged_finals += 1
                expect(finals, line, True, f"logged final state on line {number}")
    if logged == 0:
        problems.append("the log holds no answer: were the tests run with AXBRIDGE_ANSWER_LOG?")

if problems:
    print("\n".join(problems[:20]))
    sys.exit(1)
print(f"schemas agree: {len(lines)} answers and the final state of the session, {len(watch_lines)} lines of the "
      f"watching session, {logged} answers, {logged_events} event lines and {logged_finals} final states the tests "
      "saw, 4 scenarios; 16 wrong documents refused")
