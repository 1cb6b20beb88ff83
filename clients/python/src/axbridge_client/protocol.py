"""The answers of axbridge's actions, as docs/protocol.schema.json describes them."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Literal, Union

# A JSON value, as an answer's "data" holds it.
JSON = Union[dict[str, "JSON"], list["JSON"], str, int, float, bool, None]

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
# INVALID_ARGUMENT: the call's fields cannot be written as JSON; nothing was sent.
ClientErrorCode = Literal["TIMEOUT", "PROCESS_ENDED", "CLOSED", "PROTOCOL", "INVALID_ARGUMENT"]
ErrorCode = Literal[BridgeErrorCode, ClientErrorCode]

# An event line of "watch", decoded: its "event" is the kind ("window-opened",
# "window-closed", "window-moved", "window-title", "focus", "app-launched",
# "app-quit", "trust"), the other keys as docs/protocol.schema.json gives them.
WatchEvent = dict[str, Any]


@dataclass(frozen=True)
class Status:
    trusted: bool  # whether axbridge may drive the windows (the Accessibility permission)

    @staticmethod
    def of(data: dict[str, Any]) -> Status:
        return Status(data["trusted"])


@dataclass(frozen=True)
class Bounds:
    """A rectangle in global coordinates: origin top-left of the primary display, y down.
    In answers, a coordinate the platform gave as no number (NaN, an infinity) is None;
    a request takes numbers only (`complete` tells)."""

    x: float | None
    y: float | None
    width: float | None
    height: float | None

    @staticmethod
    def of(data: dict[str, Any]) -> Bounds:
        return Bounds(data["x"], data["y"], data["width"], data["height"])

    @property
    def complete(self) -> bool:
        return None not in (self.x, self.y, self.width, self.height)

    def to_json(self) -> dict[str, float | None]:
        return {"x": self.x, "y": self.y, "width": self.width, "height": self.height}


@dataclass(frozen=True)
class Limits:
    line: int
    windows_per_app: int
    search_elements: int
    search_seconds: float
    candidates: int
    editables: int


AppKind = Literal["claude-code", "codex", "terminal", "iterm", "ghostty", "warp", "vscode", "cursor", "quendrix"]
# Why "trusted" is false: the Accessibility permission is missing (macOS, and a
# simulated desktop that is not trusted); no X server reached; no window
# manager, or one without _NET_CLIENT_LIST and _NET_MOVERESIZE_WINDOW.
UntrustedReason = Literal["no-permission", "no-display", "no-window-manager"]


@dataclass(frozen=True)
class AppRow:
    """A row of the application table: a bundle identifier (macOS), a WM_CLASS class or application id (Linux)."""

    identity: str
    kind: AppKind


@dataclass(frozen=True)
class Hello:
    version: str
    protocol: int  # grows with every change a host can see; 1 was the first protocol alone
    platform: Literal["macos", "x11", "sway", "simulated"]
    trusted: bool
    actions: list[str]
    limits: Limits
    apps: list[AppRow]  # the table in force (the built-in one with the rows of --apps FILE), sorted by identity
    reason: UntrustedReason | None = None  # set exactly when trusted is false

    @staticmethod
    def of(data: dict[str, Any]) -> Hello:
        limits = data["limits"]
        return Hello(
            data["version"],
            data["protocol"],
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
            [AppRow(row["identity"], row["kind"]) for row in data["apps"]],
            data.get("reason"),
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
    """What "inspect", "fit", "restore", "exit-fullscreen" and "focus" answer. A window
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
    complete: bool  # false when the time budget or the element limit stopped the walk, or the app did not answer
    # "unreachable" when the window's own children could not be read (no
    # accessibility tree to reach, an application that exposes none or does
    # not answer): nothing could be looked at, which is not "nothing found".
    tree: Literal["reachable", "unreachable"]

    @staticmethod
    def of(data: dict[str, Any]) -> Located:
        return Located(
            data["nodes"],
            [Candidate(Bounds.of(c["rect"]), c["role"], c["needle"], c["kind"]) for c in data["candidates"]],
            [Bounds.of(e) for e in data["editables"]],
            data["complete"],
            data["tree"],
        )
