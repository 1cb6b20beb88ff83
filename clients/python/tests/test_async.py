"""AsyncAxBridge against axbridge-sim and the misbehaving fakes, as the
threaded client is tested: the same answers, order and failures."""

import asyncio
import json
import os
import signal
import subprocess
from pathlib import Path

import pytest

from axbridge_client import AsyncAxBridge, AxBridgeError, Bounds, Status
from support import DEMO, REPOSITORY, SIM, fake_command

FIRST_TERMINAL_FRAME = [{"point": [0, 25]}, {"size": [1512, 957]}]


def run(coroutine):
    return asyncio.run(coroutine)


async def code_of(call):
    with pytest.raises(AxBridgeError) as failed:
        await call
    return failed.value


def test_every_action_answers_with_its_typed_data_on_the_demo_desktop():
    async def session():
        async with await AsyncAxBridge.start([SIM, DEMO]) as bridge:
            hello = await bridge.hello()
            assert hello.platform == "simulated" and "focus" in hello.actions and hello.protocol == 2
            assert await bridge.status() == Status(trusted=True)
            assert [d.primary for d in await bridge.displays()].count(True) == 1
            listing = await bridge.list()
            assert [w.app for w in listing.windows] == ["terminal", "terminal", "vscode", "claude-code"]
            terminal, claude = listing.windows[0], listing.windows[3]
            fitted = await bridge.fit(terminal.id, Bounds(10, 40, 700, 500))
            assert fitted.bounds == Bounds(10, 40, 700, 500) and await bridge.inspect(terminal.id) == fitted
            assert (await bridge.restore(terminal.id, terminal.bounds)).bounds == terminal.bounds
            assert (await bridge.exit_fullscreen(claude.id)).fullscreen is False
            assert (await bridge.focus(terminal.id)).bounds == terminal.bounds
            found = await bridge.locate(
                claude.id, roles=["AXButton"], needles=["Send", "Stop", "New chat", "Settings"], exclude=["disabled"]
            )
            assert [(c.needle, c.kind) for c in found.candidates] == [(2, "exact"), (3, "exact"), (0, "prefix")]
        return bridge

    assert run(session()).returncode == 0


def test_overlapping_calls_get_their_own_answers_in_request_order():
    async def session():
        bridge = await AsyncAxBridge.start([SIM, DEMO])
        windows = (await bridge.list()).windows
        calls = [bridge.inspect(windows[i % len(windows)].id) if i % 2 else bridge.status() for i in range(40)]
        answers = await asyncio.gather(*calls)
        assert all(a == Status(trusted=True) for a in answers[::2])
        assert all(a.visible is not None for a in answers[1::2])
        failed = await code_of(bridge.inspect("no-such-window"))
        assert failed.code == "WINDOW_NOT_FOUND" and isinstance(failed.id, int)
        assert await bridge.close() == 0
        assert (await code_of(bridge.status())).code == "CLOSED"

    run(session())


def test_close_puts_the_windows_back(tmp_path):
    final = tmp_path / "final.json"

    async def session():
        bridge = await AsyncAxBridge.start([SIM, DEMO, "--final", str(final)])
        terminal = (await bridge.list()).windows[0]
        await bridge.fit(terminal.id, Bounds(300, 300, 400, 300))
        assert await bridge.close() == 0
        return terminal.title

    title = run(session())
    import json

    state = json.loads(Path(final).read_text())
    attrs = next(e["attrs"] for e in state["elements"].values() if e["attrs"].get("AXTitle") == title)
    assert [attrs["AXPosition"], attrs["AXSize"]] == FIRST_TERMINAL_FRAME


@pytest.mark.parametrize(
    "mode, code",
    [("garbage", "PROTOCOL"), ("wrong-id", "PROTOCOL"), ("exit-mid-call", "PROCESS_ENDED"), ("exit-at-once", "PROCESS_ENDED")],
)
def test_misbehaving_processes_fail_the_call_with_a_clear_error(mode, code):
    async def session():
        bridge = await AsyncAxBridge.start(fake_command(mode), timeout=10)
        failed = await code_of(bridge.status())
        assert failed.code == code and str(failed).startswith("status: ")
        await bridge.close()

    run(session())


def test_a_command_that_cannot_be_started_fails_every_call():
    async def session():
        bridge = await AsyncAxBridge.start([str(REPOSITORY / "no-such-program")])
        assert bridge.pid is None
        for _ in range(2):
            failed = await code_of(bridge.list())
            assert failed.code == "PROCESS_ENDED" and "could not be started" in str(failed)
        assert await bridge.close() is None

    run(session())


def test_a_call_given_up_keeps_its_place_and_the_next_call_gets_its_own_answer():
    async def timed_out(bridge):
        assert (await code_of(bridge.status(timeout=0))).code == "TIMEOUT"

    async def cancelled(bridge):
        call = asyncio.ensure_future(bridge.status())
        await asyncio.sleep(0)  # one turn of the loop: the call is sent
        call.cancel()
        with pytest.raises(asyncio.CancelledError):
            await call

    async def session(give_up):
        bridge = await AsyncAxBridge.start(fake_command("late"), timeout=10)
        await give_up(bridge)
        # The fake answers calls 1 and 2 once call 3 came, and call 3 at its input's end.
        second = asyncio.ensure_future(bridge.call("status"))
        third = asyncio.ensure_future(bridge.call("status"))
        assert await second == {"id": 2}
        closing = asyncio.ensure_future(bridge.close())
        assert await third == {"id": 3}
        assert await closing == 0

    for give_up in (timed_out, cancelled):
        run(session(give_up))


def test_standard_error_is_drained_and_given_line_by_line():
    async def flood():
        bridge = await AsyncAxBridge.start(fake_command("stderr-flood"), stderr=subprocess.PIPE, timeout=10)
        assert await bridge.status() == Status(trusted=True)
        assert await bridge.close(timeout=10) == 0

    async def lines():
        said = []
        bridge = await AsyncAxBridge.start(fake_command("stderr-unterminated"), on_stderr=said.append)
        assert await bridge.close(timeout=10) == 0
        assert said == ["first", "last"]

    run(flood())
    run(lines())


def test_fields_json_cannot_hold_fail_the_call_alone():
    async def session():
        async with await AsyncAxBridge.start([SIM, DEMO], timeout=10) as bridge:
            assert (await code_of(bridge.call("inspect", {"window": object()}))).code == "INVALID_ARGUMENT"
            assert await bridge.status() == Status(trusted=True)

    run(session())


def watched_scenario(tmp_path, events):
    pane = {"attrs": {"AXPosition": {"point": [0, 25]}, "AXSize": {"size": [800, 600]}, "AXTitle": "one"}}
    path = tmp_path / "desktop.json"
    path.write_text(json.dumps({
        "apps": [{"pid": 501, "bundle": "com.apple.Terminal", "element": "app"}],
        "elements": {"app": {"attrs": {"AXWindows": {"elements": ["w1"]}}}, "w1": pane},
        "events": events,
    }))
    return str(path)


def test_events_yields_the_event_lines_after_watch_between_the_answers_until_unwatch(tmp_path):
    scenario = watched_scenario(tmp_path, [
        {"after": 2, "attrs": {"w1": {"AXPosition": {"point": [40, 50]}}}},
        {"after": 2, "attrs": {"w1": {"AXTitle": "two"}}},
        {"after": 3, "attrs": {"w1": {"AXTitle": "three"}}},
        {"after": 4, "attrs": {"w1": {"AXTitle": "four"}}},
    ])

    async def session():
        async with await AsyncAxBridge.start([SIM, scenario]) as bridge:
            window = (await bridge.list()).windows[0].id
            assert [event async for event in bridge.events()] == [], "not watching: the iteration ends at once"
            assert await bridge.watch() is True
            seen = []
            async for event in bridge.events():
                seen.append(event)
                if event["event"] == "window-moved":
                    assert await bridge.status() == Status(trusted=True)
                if event.get("title") == "three":
                    assert await bridge.unwatch() is False
            assert await bridge.status() == Status(trusted=True)
            return window, seen

    window, seen = run(session())
    assert seen == [
        {"event": "window-moved", "window": window, "bounds": {"x": 40.0, "y": 50.0, "width": 800.0, "height": 600.0}},
        {"event": "window-title", "window": window, "title": "two"},
        {"event": "window-title", "window": window, "title": "three"},
    ]


def test_events_ends_at_close_and_fails_when_the_process_dies(tmp_path):
    scenario = watched_scenario(tmp_path, [{"after": 2, "attrs": {"w1": {"AXTitle": "two"}}}])

    async def iterate(bridge, end):
        seen = []
        async for event in bridge.events():
            seen.append(event["event"])
            await end(bridge)
        return seen

    async def close(bridge):
        assert await bridge.close() == 0

    async def die(bridge):
        assert bridge.pid is not None and bridge.pid > 0
        os.kill(bridge.pid, signal.SIGKILL)

    async def session(end):
        bridge = await AsyncAxBridge.start([SIM, scenario])
        try:
            await bridge.list()
            assert await bridge.watch() is True
            return await iterate(bridge, end)
        finally:
            await bridge.close()

    assert run(session(close)) == ["window-title"]
    with pytest.raises(AxBridgeError) as failed:
        run(session(die))
    assert failed.value.code == "PROCESS_ENDED"
