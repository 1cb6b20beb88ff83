#!/usr/bin/python3
"""The element search of one running axbridge beside a Python AT-SPI walker
(pyatspi) with the same limits, over the same GTK window: elements visited
within the budget and time per element, cold (first contact) and warm.

Run on a private desktop, in a D-Bus session of its own:
  scripts/private-session scripts/private-desktop \
      /usr/bin/python3 bench/atspi_search.py build/bin/axbridge [RUNS] [LABELS]
"""
import json
import os
import statistics
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402
from gi.repository import Atspi  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOW = os.path.join(HERE, "..", "tests", "desktop", "gtk_window.py")
TITLE = "bench-gtk"
BUDGET = 0.6
VISIT_LIMIT = 6000
NEEDLE = "item 7999"


def walker(frame):
    """A breadth-first walk as a host would write it: role and children of
    every element, the name of every label, the states and extents of every
    text element; at most VISIT_LIMIT elements queued, BUDGET seconds."""
    start = time.monotonic()
    queue = [frame]
    cursor = 0
    while cursor < len(queue) and cursor < VISIT_LIMIT:
        if time.monotonic() - start >= BUDGET:
            break
        element = queue[cursor]
        role = element.getRole()
        if role == pyatspi.ROLE_LABEL:
            (element.name or "").lower() == NEEDLE
        elif role in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT):
            element.getState().contains(pyatspi.STATE_SHOWING)
            element.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        for child in element:
            if child is not None and len(queue) < VISIT_LIMIT:
                queue.append(child)
        cursor += 1
    return cursor, time.monotonic() - start


def frame_of(pid, cached):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            if cached:
                app.set_cache_mask(Atspi.Cache.DEFAULT)
            for frame in app:
                if frame is not None and frame.name == TITLE:
                    return frame
    return None


def figures(name, runs):
    cold, warm = runs[0], runs[1:]
    nodes = statistics.median(n for n, _ in warm)
    seconds = statistics.median(s for _, s in warm)
    print(f"{name:13s} cold: {cold[0]:5d} elements in {cold[1] * 1000:7.1f} ms ({cold[1] / cold[0] * 1e6:7.1f} us each)"
          f" | warm median: {nodes:7.0f} elements in {seconds * 1000:7.1f} ms ({seconds / nodes * 1e6:7.1f} us each,"
          f" {nodes / seconds:9.0f} per second)")
    return nodes / seconds, cold[0] / cold[1]


def main():
    bridge_path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    labels = sys.argv[3] if len(sys.argv) > 3 else "8000"
    results = {}
    for side in ("axbridge", "pyatspi", "pyatspi+cache"):
        # A fresh application for each side: both meet it cold first.
        window = subprocess.Popen(["/usr/bin/python3", WINDOW, "--title", TITLE, "--geometry", "900x700+100+100",
                                   "--big", labels], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            assert window.stdout.readline().strip() == "ready"
            if side == "axbridge":
                results[side] = bridge_runs(bridge_path, window.pid, runs)
            else:
                frame = None
                while frame is None:
                    frame = frame_of(window.pid, side.endswith("cache"))
                results[side] = [walker(frame) for _ in range(runs)]
        finally:
            window.kill()
            window.wait()
    ours, ours_cold = figures("axbridge", results["axbridge"])
    for side in ("pyatspi", "pyatspi+cache"):
        theirs, theirs_cold = figures(side, results[side])
        print(f"  axbridge's elements per second against {side}: warm {ours / theirs:.1f} times, cold {ours_cold / theirs_cold:.1f} times")


def bridge_runs(path, pid, runs):
    bridge = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    serial = 0

    def call(request):
        nonlocal serial
        serial += 1
        request["id"] = serial
        bridge.stdin.write(json.dumps(request) + "\n")
        bridge.stdin.flush()
        return json.loads(bridge.stdout.readline())

    window = None
    while window is None:
        for w in call({"action": "list"})["data"]["windows"]:
            if w["pid"] == pid and w["title"] == TITLE:
                window = w["id"]
    out = []
    for _ in range(runs):
        start = time.monotonic()
        answer = call({"action": "locate", "window": window, "roles": ["AXStaticText"], "needles": [NEEDLE]})
        out.append((answer["data"]["nodes"], time.monotonic() - start))
    bridge.stdin.close()
    bridge.wait()
    return out


if __name__ == "__main__":
    main()
