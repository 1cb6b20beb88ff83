"""One running axbridge, driven over its standard streams."""

from __future__ import annotations

import collections
import json
import os
import subprocess
import sys
import threading
import weakref
from collections.abc import Callable, Mapping, Sequence
from typing import Any

from .protocol import Bounds, Display, Hello, Located, WindowList, WindowReport

# Far more than any action takes (a restore into full screen: about 3.7 s).
DEFAULT_TIMEOUT = 30.0


def default_journal_path(
    name: str = "axbridge",
    *,
    env: Mapping[str, str] | None = None,
    platform: str | None = None,
    home: str | None = None,
) -> str:
    """Where a host keeps the journal of one axbridge by default: `NAME.journal`
    in XDG_RUNTIME_DIR on Linux (else XDG_CACHE_HOME or ~/.cache), in
    ~/Library/Caches on macOS. A host that runs several at once gives each a name."""
    env = os.environ if env is None else env
    home = os.path.expanduser("~") if home is None else home
    if (platform or sys.platform) == "darwin":
        folder = os.path.join(home, "Library", "Caches")
    else:
        folder = env.get("XDG_RUNTIME_DIR") or env.get("XDG_CACHE_HOME") or os.path.join(home, ".cache")
    return os.path.join(folder, f"{name}.journal")


class AxBridgeError(Exception):
    """A call that failed: axbridge's own code, or one of the client's
    ("TIMEOUT", "PROCESS_ENDED", "CLOSED", "PROTOCOL")."""

    def __init__(self, code: str, message: str, id: int | None = None) -> None:
        super().__init__(message)
        self.code = code
        self.id = id


class _Pending:
    def __init__(self, id: int, action: str) -> None:
        self.id = id
        self.action = action
        self.done = threading.Event()
        self.data: Any = None
        self.error: AxBridgeError | None = None
        # Its timeout passed: the answer is still awaited, to keep the order, and dropped.
        self.abandoned = False

    def settle(self, data: Any = None, error: AxBridgeError | None = None) -> None:
        self.data, self.error = data, error
        self.done.set()


class AxBridge:
    """Starts axbridge (or axbridge-sim) with pipes on its standard streams.

    Calls may come from several threads; answers come in request order. Every
    pending call fails, never hangs, when the process ends. At the
    interpreter's exit its standard input is closed, so axbridge puts the
    windows back. With `journal` (a path, or True for default_journal_path())
    axbridge keeps its journal there, so that the windows come back even when
    it is killed.

        with AxBridge(["/path/to/axbridge"]) as bridge:
            for window in bridge.list().windows: ...
    """

    def __init__(
        self,
        command: Sequence[str],
        *,
        timeout: float = DEFAULT_TIMEOUT,
        env: Mapping[str, str] | None = None,
        stderr: int | None = None,
        journal: str | bool | None = None,
    ) -> None:
        self._timeout = timeout
        self._lock = threading.Lock()
        self._pending: collections.deque[_Pending] = collections.deque()
        self._next_id = 1
        self._ended: AxBridgeError | None = None
        self._closing = False
        self._on_event: Callable[[dict[str, Any]], None] | None = None
        path = default_journal_path() if journal is True else journal if isinstance(journal, str) else None
        try:
            self._process: subprocess.Popen[bytes] | None = subprocess.Popen(
                list(command) + (["--journal", path] if path else []),
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=stderr,
                env=dict(env) if env is not None else None,
            )
        except OSError as error:
            self._process = None
            self._ended = AxBridgeError("PROCESS_ENDED", f"axbridge could not be started: {error}")
            return
        self.pid = self._process.pid
        threading.Thread(target=self._read, name="axbridge-answers", daemon=True).start()
        self._finalizer = weakref.finalize(self, _close_input, self._process)

    def __enter__(self) -> AxBridge:
        return self

    def __exit__(self, *_: object) -> None:
        self.close()

    def status(self, *, timeout: float | None = None) -> bool:
        """Whether axbridge may drive the windows (the Accessibility permission)."""
        return bool(self.call("status", timeout=timeout)["trusted"])

    def hello(self, *, timeout: float | None = None) -> Hello:
        return Hello.of(self.call("hello", timeout=timeout))

    def displays(self, *, timeout: float | None = None) -> list[Display]:
        return [Display.of(d) for d in self.call("displays", timeout=timeout)["displays"]]

    def list(self, *, timeout: float | None = None) -> WindowList:
        return WindowList.of(self.call("list", timeout=timeout))

    def inspect(self, window: str, *, timeout: float | None = None) -> WindowReport:
        return WindowReport.of(self.call("inspect", {"window": window}, timeout=timeout))

    def fit(self, window: str, bounds: Bounds, *, fullscreen: bool = False, timeout: float | None = None) -> WindowReport:
        """Moves and resizes the window; `fullscreen` asks that it go back into full screen at exit."""
        fields = {"window": window, "bounds": bounds.to_json(), "fullscreen": fullscreen}
        return WindowReport.of(self.call("fit", fields, timeout=timeout))

    def restore(
        self, window: str, bounds: Bounds, *, fullscreen: bool = False, timeout: float | None = None
    ) -> WindowReport:
        fields = {"window": window, "bounds": bounds.to_json(), "fullscreen": fullscreen}
        return WindowReport.of(self.call("restore", fields, timeout=timeout))

    def exit_fullscreen(self, window: str, *, timeout: float | None = None) -> WindowReport:
        return WindowReport.of(self.call("exit-fullscreen", {"window": window}, timeout=timeout))

    def focus(self, window: str, *, timeout: float | None = None) -> WindowReport:
        """Raises the window and activates its application, without moving it."""
        return WindowReport.of(self.call("focus", {"window": window}, timeout=timeout))

    def locate(
        self,
        window: str,
        *,
        roles: Sequence[str] = (),
        needles: Sequence[str] = (),
        exclude: Sequence[str] = (),
        timeout: float | None = None,
    ) -> Located:
        fields = {"window": window, "roles": list(roles), "needles": list(needles), "exclude": list(exclude)}
        return Located.of(self.call("locate", fields, timeout=timeout))

    def watch(self, on_event: Callable[[dict[str, Any]], None], *, timeout: float | None = None) -> bool:
        """Starts the event lines: `on_event` gets each, decoded (its "event"
        says the kind), on the thread that reads the answers, so it must not
        wait for a call's answer itself."""
        self._on_event = on_event
        return bool(self.call("watch", timeout=timeout)["watching"])

    def unwatch(self, *, timeout: float | None = None) -> bool:
        """Stops the event lines."""
        return bool(self.call("unwatch", timeout=timeout)["watching"])

    def call(self, action: str, fields: Mapping[str, Any] | None = None, *, timeout: float | None = None) -> Any:
        """Any action by name; returns the answer's "data" or raises AxBridgeError."""
        with self._lock:
            if self._closing:
                raise AxBridgeError("CLOSED", f"{action}: the client was closed")
            if self._ended:
                raise self._ended
            assert self._process is not None and self._process.stdin is not None
            entry = _Pending(self._next_id, action)
            self._next_id += 1
            line = json.dumps({**(fields or {}), "id": entry.id, "action": action}) + "\n"
            self._pending.append(entry)
            try:
                self._process.stdin.write(line.encode())
                self._process.stdin.flush()
            except (BrokenPipeError, OSError, ValueError):
                pass  # it ended: the reader fails the call once the output ends
        wait = self._timeout if timeout is None else timeout
        if not entry.done.wait(wait):
            entry.abandoned = True
            if not entry.done.is_set():
                raise AxBridgeError("TIMEOUT", f"{action}: no answer within {wait} s", entry.id)
        if entry.error:
            raise entry.error
        return entry.data

    def close(self, timeout: float | None = None) -> int | None:
        """Ends axbridge's standard input (it puts every fitted window back)
        and returns its exit status once it has exited (None if it did not
        within `timeout` seconds). Calls made after it fail at once."""
        with self._lock:
            self._closing = True
        if self._process is None:
            return None
        _close_input(self._process)
        try:
            return self._process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def _read(self) -> None:
        assert self._process is not None and self._process.stdout is not None
        for raw in self._process.stdout:
            self._answer(raw.decode("utf-8", errors="replace").rstrip("\n"))
        status = self._process.wait()
        reason = f"axbridge ended (status {status})" if status >= 0 else f"axbridge ended (signal {-status})"
        with self._lock:
            self._ended = self._ended or AxBridgeError("PROCESS_ENDED", reason)
            pending, self._pending = self._pending, collections.deque()
        for entry in pending:
            entry.settle(error=AxBridgeError("PROCESS_ENDED", f"{entry.action}: {reason}", entry.id))

    # Answers come in request order, so each line is the oldest pending call's;
    # event lines (no id) come between them.
    def _answer(self, line: str) -> None:
        if '"event":' in line and self._event(line):
            return
        with self._lock:
            if not self._pending:
                return
            entry = self._pending.popleft()
        if entry.abandoned:
            return
        entry.settle(*_read_answer(entry, line))

    def _event(self, line: str) -> bool:
        try:
            event = json.loads(line)
        except ValueError:
            return False
        if not isinstance(event, dict) or "id" in event or "event" not in event:
            return False
        if self._on_event is not None:
            self._on_event(event)
        return True


def _read_answer(entry: _Pending, line: str) -> tuple[Any, AxBridgeError | None]:
    def failure(message: str, code: str = "PROTOCOL") -> tuple[Any, AxBridgeError]:
        return None, AxBridgeError(code, f"{entry.action}: {message}", entry.id)

    try:
        answer = json.loads(line)
    except ValueError:
        return failure(f"unreadable answer {line[:200]!r}")
    # Id 0: axbridge could not read the request's id (it never happens to well-formed lines).
    if not isinstance(answer, dict) or answer.get("id") not in (entry.id, 0):
        found = answer.get("id") if isinstance(answer, dict) else None
        return failure(f"an answer for id {found!r} where {entry.id} was due")
    if answer.get("ok") is True:
        return answer.get("data"), None
    code = answer.get("error")
    return failure(str(code), code if isinstance(code, str) else "PROTOCOL")


def _close_input(process: subprocess.Popen[bytes]) -> None:
    try:
        if process.stdin and not process.stdin.closed:
            process.stdin.close()
    except OSError:
        pass


__all__ = ["AxBridge", "AxBridgeError", "DEFAULT_TIMEOUT", "default_journal_path"]
