"""What the client's tests share: where the simulator and the fake bridge are.
AXBRIDGE_SIM names the simulator; by default the one in build/."""

import os
import sys
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[3]
SIM = os.environ.get("AXBRIDGE_SIM", str(REPOSITORY / "build" / "bin" / "axbridge-sim"))
DEMO = str(REPOSITORY / "demo" / "desktop.json")
FAKE = str(Path(__file__).with_name("fake_bridge.py"))


def fake_command(mode):
    return [sys.executable, FAKE, mode]
