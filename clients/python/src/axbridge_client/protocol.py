"""The answers of axbridge's actions, as docs/protocol.schema.json describes them."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Literal

BridgeErrorCode = Literal[
    "INVALID_REQUEST",
    "NATIVE_FAILED",
    "PERMISSION_REQUIRED",
    "WINDOW_NOT_FOUND",
    "EXIT_FULLSCREEN",
    "WINDOW_RESIZE_FAILED",
]
# Failures the client itself tells: the call's own timeout passed; the
# process could not be started or ended before answering; close() was called
# before; an answer the client could not read or did not expect.
ClientErrorCode = Literal["TIMEOUT", "PROCESS_ENDED", "CLOSED", "PROTOCOL"]


@dataclass(frozen=True)
class Bounds:
    """A rectangle in global coordinates: origin top-left of the primary display, y down."""

    x: float
    y: float
    width: float
    height: float

    @staticmethod
    def of(data: dict[str, Any]) -> Bounds:
        return Bounds(data["x"], data["y"], data["width"], data["height"])

    def to_json(self) -> dict[str, float]:
        return {"x": self.x, "y": self.y, "width": self.width, "height": self.height}


@dataclass(frozen=True)
class Limits:
    line: int
    windows_per_app: int
    search_elements: int
    search_seconds: float
    candidates: int
    editables: int


@dataclass(frozen=True)
class Hello:
    version: str
    platform: Literal["macos", "x11", "simulated"]
    trusted: bool
    actions: list[str]
    limits: Limits

    @staticmethod
    def of(data: dict[str, Any]) -> Hello:
        limits = data["limits"]
        return Hello(
            data["version"],
            data["platform"],
            data["trusted"],
            list(data["actions"]),
            Limits(
                limits["line"],
                limits["windowsPerApp"],
                limits["searchElements"],
                limits["searchSeconds"],
                limits["candidates"],
                limits["editables"],
            ),
        )


@dataclass(frozen=True)
class Display:
    frame: Bounds
    visible: Bounds  # without the menu bar and the Dock (on X11 the work area)
    primary: bool

    @staticmethod
    def of(data: dict[str, Any]) -> Display:
        return Display(Bounds.of(data["frame"]), Bounds.of(data["visible"]), data["primary"])


@dataclass(frozen=True)
class ListedWindow:
    id: str
    app: str  # the application's kind: "terminal", "vscode", "claude-code"...
    number: int  # 1-based position in its own application's window list
    bounds: Bounds
    title: str | None
    pid: int
    fullscreen: bool
    minimized: bool

    @staticmethod
    def of(data: dict[str, Any]) -> ListedWindow:
        return ListedWindow(
            data["id"],
            data["app"],
            data["number"],
            Bounds.of(data["bounds"]),
            data["title"],
            data["pid"],
            data["fullscreen"],
            data["minimized"],
        )


@dataclass(frozen=True)
class WindowList:
    trusted: bool
    windows: list[ListedWindow]

    @staticmethod
    def of(data: dict[str, Any]) -> WindowList:
        return WindowList(data["trusted"], [ListedWindow.of(w) for w in data["windows"]])


@dataclass(frozen=True)
class WindowReport:
    """What "inspect", "fit", "restore" and "exit-fullscreen" answer. A window
    that vanished on the way is only not visible: the rest is None."""

    visible: bool
    bounds: Bounds | None = None
    fullscreen: bool | None = None
    front_pid: int | None = None  # the frontmost application's pid, 0 when there is none
    target_pid: int | None = None

    @staticmethod
    def of(data: dict[str, Any]) -> WindowReport:
        if "bounds" not in data:
            return WindowReport(visible=data["visible"])
        return WindowReport(
            data["visible"], Bounds.of(data["bounds"]), data["fullscreen"], data["frontPid"], data["targetPid"]
        )


@dataclass(frozen=True)
class Candidate:
    rect: Bounds
    role: str
    needle: int  # index of the needle that matched
    kind: Literal["exact", "prefix", "contains"]


@dataclass(frozen=True)
class Located:
    nodes: int
    candidates: list[Candidate]
    editables: list[Bounds]
    complete: bool  # false when the time budget or the element limit stopped the walk

    @staticmethod
    def of(data: dict[str, Any]) -> Located:
        return Located(
            data["nodes"],
            [Candidate(Bounds.of(c["rect"]), c["role"], c["needle"], c["kind"]) for c in data["candidates"]],
            [Bounds.of(e) for e in data["editables"]],
            data["complete"],
        )
