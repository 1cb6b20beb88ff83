"""Where the client finds axbridge when the host gives no command."""

import os

import pytest

from axbridge_client import AxBridge, BinaryNotFoundError, find_binary
from support import DEMO, SIM


def executable(path):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("#!/bin/sh\n")
    path.chmod(0o755)
    return str(path)


@pytest.fixture
def places(tmp_path):
    return {
        "named": executable(tmp_path / "named" / "axbridge"),
        "package": tmp_path / "package",
        "packaged": executable(tmp_path / "package" / "axbridge"),
        "application": tmp_path / "app",
        "beside": executable(tmp_path / "app" / "axbridge"),
        "path": executable(tmp_path / "bin" / "axbridge"),
        "bin": str(tmp_path / "bin"),
        "none": tmp_path / "none",
    }


@pytest.mark.parametrize(
    "given, expected",
    [
        ({"env": {"AXBRIDGE_PATH": "named", "PATH": "bin"}, "package_bin": "package"}, "named"),
        ({"env": {"PATH": "bin"}, "package_bin": "package", "application": "application"}, "packaged"),
        ({"env": {"PATH": "bin"}, "application": "application"}, "beside"),
        ({"env": {"PATH": "bin"}}, "path"),
    ],
    ids=["AXBRIDGE_PATH first", "the platform wheel's own", "beside the application", "PATH last"],
)
def test_the_binary_is_taken_from_the_variable_the_package_beside_the_application_then_path(places, given, expected):
    env = {key: str(places[value]) for key, value in given["env"].items()}
    options = {key: places[value] for key, value in given.items() if key != "env"}
    options.setdefault("package_bin", places["none"])
    options.setdefault("application", places["none"])
    assert find_binary(env=env, **options) == places[expected]


def test_nowhere_the_error_says_each_place_it_looked(places):
    with pytest.raises(BinaryNotFoundError) as missing:
        find_binary(env={"PATH": str(places["none"])}, package_bin=places["none"], application=places["none"])
    assert len(missing.value.looked) == 4
    for place in ("AXBRIDGE_PATH: not set", str(places["none"] / "axbridge"), f"PATH: not in {places['none']}"):
        assert place in str(missing.value)
    assert isinstance(missing.value, FileNotFoundError)


def test_an_axbridge_path_that_names_no_binary_is_an_error_not_a_reason_to_take_another(places):
    with pytest.raises(BinaryNotFoundError, match="AXBRIDGE_PATH=.*missing: not an executable file"):
        find_binary(env={"AXBRIDGE_PATH": str(places["none"] / "missing"), "PATH": places["bin"]})


def test_started_without_a_command_the_client_runs_the_binary_it_finds():
    with AxBridge(args=[DEMO], env={**os.environ, "AXBRIDGE_PATH": SIM}) as bridge:
        assert bridge.hello().platform == "simulated"
    assert bridge.returncode == 0
    assert find_binary("axbridge-sim", env={"AXBRIDGE_SIM_PATH": SIM}) == SIM
