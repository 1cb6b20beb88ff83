"""The client against axbridge-sim on the repository's scenarios, and against
a fake process that misbehaves. AXBRIDGE_SIM names the simulator; by default
the one in build/."""

import json
import os
import subprocess
import sys
import textwrap
import threading
from pathlib import Path

import pytest

import signal

from axbridge_client import AppRow, AxBridge, AxBridgeError, Bounds, Status, default_journal_path

REPOSITORY = Path(__file__).resolve().parents[3]
SIM = os.environ.get("AXBRIDGE_SIM", str(REPOSITORY / "build" / "bin" / "axbridge-sim"))
DEMO = str(REPOSITORY / "demo" / "desktop.json")
FAKE = str(Path(__file__).with_name("fake_bridge.py"))
FIRST_TERMINAL_FRAME = [{"point": [0, 25]}, {"size": [1512, 957]}]


def fake(mode, **options):
    return AxBridge([sys.executable, FAKE, mode], **options)


def final_frame(path, title):
    state = json.loads(Path(path).read_text())
    attrs = next(e["attrs"] for e in state["elements"].values() if e["attrs"].get("AXTitle") == title)
    return [attrs["AXPosition"], attrs["AXSize"]]


def test_every_action_answers_with_its_typed_data_on_the_demo_desktop():
    with AxBridge([SIM, DEMO]) as bridge:
        hello = bridge.hello()
        assert hello.platform == "simulated" and "locate" in hello.actions
        assert hello.limits.search_elements == 6000
        assert hello.protocol == 2 and hello.reason is None and "focus" in hello.actions
        assert AppRow("com.apple.Terminal", "terminal") in hello.apps
        assert [row.identity for row in hello.apps] == sorted(row.identity for row in hello.apps)
        assert bridge.status() == Status(trusted=True)
        assert [d.primary for d in bridge.displays()].count(True) == 1

        listing = bridge.list()
        assert listing.trusted
        assert [w.app for w in listing.windows] == ["terminal", "terminal", "vscode", "claude-code"]
        terminal, claude = listing.windows[0], listing.windows[3]

        fitted = bridge.fit(terminal.id, Bounds(10, 40, 700, 500))
        assert fitted.bounds == Bounds(10, 40, 700, 500) and fitted.visible
        assert bridge.inspect(terminal.id) == fitted
        assert bridge.restore(terminal.id, terminal.bounds).bounds == terminal.bounds
        assert bridge.exit_fullscreen(claude.id).fullscreen is False
        focused = bridge.focus(terminal.id)
        assert focused.visible and focused.bounds == terminal.bounds  # raised, not moved

        found = bridge.locate(
            claude.id, roles=["AXButton"], needles=["Send", "Stop", "New chat", "Settings"], exclude=["disabled"]
        )
        assert [(c.needle, c.kind) for c in found.candidates] == [(2, "exact"), (3, "exact"), (0, "prefix")]
        assert len(found.editables) == 2 and found.complete and found.tree == "reachable"
    assert bridge.close() == 0


def test_hello_says_why_it_is_not_trusted_and_shows_the_table_that_apps_gives(tmp_path):
    scenario = tmp_path / "untrusted.json"
    scenario.write_text(json.dumps({**json.loads(Path(DEMO).read_text()), "trusted": False}))
    apps = tmp_path / "apps.json"
    apps.write_text(json.dumps({"identities": {"com.apple.Terminal": "iterm"}}))
    with AxBridge([SIM, str(scenario), "--apps", str(apps)]) as bridge:
        hello = bridge.hello()
        assert hello.trusted is False and hello.reason == "no-permission"
        assert AppRow("com.apple.Terminal", "iterm") in hello.apps


def test_failures_carry_the_code_axbridge_answered_and_the_session_goes_on():
    with AxBridge([SIM, DEMO]) as bridge:
        with pytest.raises(AxBridgeError) as missing:
            bridge.inspect("no-such-window")
        assert missing.value.code == "WINDOW_NOT_FOUND" and isinstance(missing.value.id, int)
        window = bridge.list().windows[0]
        with pytest.raises(AxBridgeError) as refused:
            bridge.fit(window.id, Bounds(0, 0, 10, 10))
        assert refused.value.code == "WINDOW_RESIZE_FAILED"
        assert bridge.status() == Status(trusted=True)


def test_calls_from_several_threads_get_their_own_answers():
    with AxBridge([SIM, DEMO]) as bridge:
        windows = bridge.list().windows
        results = {}

        def work(n):
            window = windows[n % len(windows)]
            results[n] = (window.id, bridge.inspect(window.id).visible is not None, bridge.status().trusted)

        threads = [threading.Thread(target=work, args=(n,)) for n in range(16)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert len(results) == 16 and all(ok and trusted for _, ok, trusted in results.values())


def test_close_puts_the_windows_back_and_later_calls_fail_at_once(tmp_path):
    final = tmp_path / "final.json"
    bridge = AxBridge([SIM, DEMO, "--final", str(final)])
    terminal = bridge.list().windows[0]
    bridge.fit(terminal.id, Bounds(300, 300, 400, 300))
    assert bridge.close() == 0
    with pytest.raises(AxBridgeError) as closed:
        bridge.status()
    assert closed.value.code == "CLOSED"
    assert final_frame(final, terminal.title) == FIRST_TERMINAL_FRAME


def test_with_a_journal_a_killed_axbridge_leaves_the_record_the_next_one_puts_the_window_back_from(tmp_path):
    journal = tmp_path / "axbridge.journal"
    first = AxBridge([SIM, DEMO], journal=str(journal))
    terminal = first.list().windows[0]
    first.fit(terminal.id, Bounds(300, 300, 400, 300))
    assert journal.stat().st_mode & 0o777 == 0o600
    os.kill(first.pid, signal.SIGKILL)
    assert first.close() == -signal.SIGKILL
    assert len(json.loads(journal.read_text())["records"]) == 1
    # The same desktop as the killed one left it: the window where the fit put it.
    left = json.loads(Path(DEMO).read_text())
    attrs = next(e["attrs"] for e in left["elements"].values() if e["attrs"].get("AXTitle") == terminal.title)
    attrs.update({"AXPosition": {"point": [300, 300]}, "AXSize": {"size": [400, 300]}})
    scenario = tmp_path / "left.json"
    scenario.write_text(json.dumps(left))
    with AxBridge([SIM, str(scenario)], journal=str(journal), stderr=subprocess.PIPE) as second:
        assert second.list().windows[0].bounds == terminal.bounds
    assert not journal.exists()


def test_the_default_journal_lives_in_the_runtime_folder_on_linux_and_in_the_caches_on_macos():
    runtime = {"XDG_RUNTIME_DIR": "/run/user/1000"}
    assert default_journal_path("host", env=runtime, platform="linux") == "/run/user/1000/host.journal"
    assert default_journal_path("host", env={}, platform="darwin", home="/Users/me") == "/Users/me/Library/Caches/host.journal"
    assert default_journal_path("host", env={}, platform="linux", home="/home/me") == "/home/me/.cache/host.journal"
    assert default_journal_path(env=runtime, platform="linux") == "/run/user/1000/axbridge.journal"


def test_a_host_that_never_closes_exits_and_its_exit_puts_the_windows_back(tmp_path):
    final = tmp_path / "final.json"
    host = textwrap.dedent(f"""
        from axbridge_client import AxBridge, Bounds
        bridge = AxBridge([{SIM!r}, {DEMO!r}, "--final", {str(final)!r}])
        bridge.fit(bridge.list().windows[0].id, Bounds(300, 300, 400, 300))
        print(bridge.pid, flush=True)
    """)
    env = {**os.environ, "PYTHONPATH": str(Path(__file__).resolve().parents[1] / "src")}
    done = subprocess.run([sys.executable, "-c", host], env=env, capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    pid = int(done.stdout)
    # The simulator writes its final state once it has put the window back, then exits.
    while Path(f"/proc/{pid}").exists() and "zombie" not in _state(pid):
        pass
    assert final_frame(final, "zsh — 120×40") == FIRST_TERMINAL_FRAME


def _state(pid):
    try:
        return Path(f"/proc/{pid}/status").read_text().lower()
    except OSError:
        return "zombie"


def test_a_call_whose_answer_never_comes_times_out_alone_and_the_host_can_still_close():
    bridge = fake("silent")
    with pytest.raises(AxBridgeError) as late:
        bridge.status(timeout=0.05)
    assert late.value.code == "TIMEOUT"
    assert bridge.close() == 0


@pytest.mark.parametrize(
    "mode, code",
    [("garbage", "PROTOCOL"), ("wrong-id", "PROTOCOL"), ("exit-mid-call", "PROCESS_ENDED"), ("exit-at-once", "PROCESS_ENDED")],
)
def test_misbehaving_processes_fail_the_call_with_a_clear_error(mode, code):
    bridge = fake(mode, timeout=10)
    with pytest.raises(AxBridgeError) as failed:
        bridge.status()
    assert failed.value.code == code
    assert str(failed.value).startswith("status: ")
    bridge.close()


def test_a_command_that_cannot_be_started_fails_every_call():
    bridge = AxBridge([str(REPOSITORY / "no-such-program")])
    for _ in range(2):
        with pytest.raises(AxBridgeError) as failed:
            bridge.list()
        assert failed.value.code == "PROCESS_ENDED" and "could not be started" in str(failed.value)


def test_watch_hands_each_event_line_to_the_callback_between_the_answers(tmp_path):
    pane = {"attrs": {"AXPosition": {"point": [0, 25]}, "AXSize": {"size": [800, 600]}, "AXTitle": "one"}}
    scenario = tmp_path / "desktop.json"
    scenario.write_text(json.dumps({
        "apps": [{"pid": 501, "bundle": "com.apple.Terminal", "element": "app"}],
        "elements": {"app": {"attrs": {"AXWindows": {"elements": ["w1"]}}}, "w1": pane},
        "events": [{"after": 2, "attrs": {"w1": {"AXPosition": {"point": [40, 50]}}}},
                   {"after": 2, "attrs": {"w1": {"AXTitle": "two"}}},
                   {"after": 4, "attrs": {"w1": {"AXTitle": "three"}}}],
    }))
    seen = []
    with AxBridge([SIM, str(scenario)]) as bridge:
        window = bridge.list().windows[0].id
        assert bridge.watch(seen.append) is True
        assert bridge.status() == Status(trusted=True)
        assert bridge.unwatch() is False
        assert bridge.status() == Status(trusted=True)
    assert seen == [
        {"event": "window-moved", "window": window, "bounds": {"x": 40.0, "y": 50.0, "width": 800.0, "height": 600.0}},
        {"event": "window-title", "window": window, "title": "two"},
    ]
