"""The threaded client's failure paths and lifecycle: a pid only for a
process that runs, standard error drained, timeouts as given, calls that
cannot be sent, the exit status after the block."""

import subprocess

import pytest

from axbridge_client import AxBridge, AxBridgeError, Status
from support import DEMO, REPOSITORY, SIM, fake_command


def test_a_process_that_could_not_start_has_no_pid():
    bridge = AxBridge([str(REPOSITORY / "no-such-program")])
    assert bridge.pid is None
    assert bridge.returncode is None


def test_a_flood_on_standard_error_is_drained_and_the_calls_are_answered():
    bridge = AxBridge(fake_command("stderr-flood"), stderr=subprocess.PIPE, timeout=10)
    assert bridge.status() == Status(trusted=True)
    assert bridge.close(timeout=10) == 0


def test_standard_error_comes_line_by_line_to_the_callback_with_the_last_line_and_no_carriage_return():
    lines = []
    bridge = AxBridge(fake_command("stderr-unterminated"), on_stderr=lines.append)
    assert bridge.close(timeout=10) == 0
    assert lines == ["first", "last"]


def test_a_timeout_of_zero_is_no_wait_and_not_the_default():
    bridge = AxBridge(fake_command("silent"), timeout=5)
    with pytest.raises(AxBridgeError) as late:
        bridge.status(timeout=0)
    assert late.value.code == "TIMEOUT" and "within 0 s" in str(late.value)
    assert bridge.close(timeout=10) == 0


@pytest.mark.parametrize("value", [object(), float("nan"), {1j}], ids=["an object", "NaN", "a set"])
def test_fields_json_cannot_hold_fail_the_call_alone_and_the_session_goes_on(value):
    with AxBridge([SIM, DEMO], timeout=10) as bridge:
        with pytest.raises(AxBridgeError) as refused:
            bridge.call("inspect", {"window": value})
        assert refused.value.code == "INVALID_ARGUMENT" and refused.value.id is None
        assert bridge.status() == Status(trusted=True)


def test_the_exit_status_outlives_the_with_block():
    with AxBridge([SIM, DEMO]) as bridge:
        assert bridge.returncode is None
        bridge.list()
    assert bridge.returncode == 0
