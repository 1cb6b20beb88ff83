"""Where a host's axbridge is: the places a host ships it, in the order a host overrides them."""

from __future__ import annotations

import os
import sys
from collections.abc import Mapping
from pathlib import Path
from typing import Literal

BinaryName = Literal["axbridge", "axbridge-sim"]

# The platform wheel carries the binaries here, inside the package.
PACKAGE_BIN = Path(__file__).resolve().parent / "bin"


class BinaryNotFoundError(FileNotFoundError):
    """No binary found; `looked` says each place, and why it did not do."""

    def __init__(self, name: str, looked: list[str]) -> None:
        super().__init__(f"{name} not found; looked at:\n  " + "\n  ".join(looked))
        self.looked = looked


def find_binary(
    name: BinaryName = "axbridge",
    *,
    env: Mapping[str, str] | None = None,
    package_bin: Path | None = None,
    application: Path | None = None,
) -> str:
    """The path of axbridge (or axbridge-sim): the variable AXBRIDGE_PATH
    (AXBRIDGE_SIM_PATH), then the binary inside this package (its platform
    wheel), then beside the application (a frozen one's folder, PyInstaller's
    bundle), then PATH. Raises BinaryNotFoundError, which says where it looked."""
    env = os.environ if env is None else env
    looked: list[str] = []
    variable = name.upper().replace("-", "_") + "_PATH"
    given = env.get(variable)
    if given:
        if _executable(given):
            return given
        # A host that names the binary means that one: no other is taken instead.
        raise BinaryNotFoundError(name, [f"{variable}={given}: not an executable file"])
    looked.append(f"{variable}: not set")

    inside = (PACKAGE_BIN if package_bin is None else package_bin) / name
    if _executable(str(inside)):
        return str(inside)
    looked.append(f"{inside}: not an executable file (the package holds no binary: not its platform wheel)")

    folder = application if application is not None else _application_folder()
    if folder is not None:
        beside = folder / name
        if _executable(str(beside)):
            return str(beside)
        looked.append(f"{beside}: not an executable file")
    else:
        looked.append("beside the application: not a frozen application")

    folders = [f for f in env.get("PATH", "").split(os.pathsep) if f]
    for each in folders:
        candidate = os.path.join(each, name)
        if _executable(candidate):
            return candidate
    looked.append(f"PATH: not in {os.pathsep.join(folders) or '(empty)'}")
    raise BinaryNotFoundError(name, looked)


def _application_folder() -> Path | None:
    bundle = getattr(sys, "_MEIPASS", None)
    if isinstance(bundle, str):
        return Path(bundle)
    if getattr(sys, "frozen", False):
        return Path(sys.executable).resolve().parent
    return None


def _executable(path: str) -> bool:
    return os.path.isfile(path) and os.access(path, os.X_OK)
