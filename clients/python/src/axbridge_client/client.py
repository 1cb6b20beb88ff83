"""One running axbridge, driven over its standard streams."""

from __future__ import annotations

import collections
import contextlib
import json
import os
import subprocess
import sys
import threading
import weakref
from collections.abc import Callable, Mapping, Sequence
from typing import IO, Any, cast

from .binary import find_binary
from .protocol import JSON, Bounds, Display, ErrorCode, Hello, Located, Status, WatchEvent, WindowList, WindowReport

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
    ("TIMEOUT", "PROCESS_ENDED", "CLOSED", "PROTOCOL", "INVALID_ARGUMENT").
    A code that a newer axbridge answers is kept as it came."""

    def __init__(self, code: ErrorCode, message: str, id: int | None = None) -> None:
        super().__init__(message)
        self.code: ErrorCode = code
        self.id = id


def request_line(action: str, fields: Mapping[str, Any] | None, id: int) -> bytes:
    """The request's line; fields JSON cannot hold fail the call before anything is sent."""
    try:
        return (json.dumps({**(fields or {}), "id": id, "action": action}, allow_nan=False) + "\n").encode()
    except (TypeError, ValueError) as error:
        raise AxBridgeError("INVALID_ARGUMENT", f"{action}: not writable as JSON: {error}") from error


def command_line(command: Sequence[str] | None, args: Sequence[str], env: Mapping[str, str] | None,
                 journal: str | bool | None) -> list[str]:
    path = default_journal_path() if journal is True else journal if isinstance(journal, str) else None
    start = list(command) if command is not None else [find_binary(env=env)]
    return start + list(args) + (["--journal", path] if path else [])


def stderr_lines(stream: IO[bytes], on_line: Callable[[str], None] | None) -> None:
    """Reads the process's standard error to its end, so that it never fills
    the pipe and stalls the process; each line, without its line ending, to
    `on_line` (whose exceptions are ignored: they must not stop the draining)."""
    for raw in stream:
        if on_line is not None:
            with contextlib.suppress(Exception):
                on_line(raw.decode("utf-8", errors="replace").rstrip("\r\n"))


def object_of(data: JSON) -> dict[str, Any]:
    if not isinstance(data, dict):
        raise AxBridgeError("PROTOCOL", f"an answer whose data is no object: {data!r:.200}")
    return data


class _Pending:
    def __init__(self, id: int, action: str) -> None:
        self.id = id
        self.action = action
        self.done = threading.Event()
        self.data: JSON = None
        self.error: AxBridgeError | None = None
        # Its timeout passed: the answer is still awaited, to keep the order, and dropped.
        self.abandoned = False

    def settle(self, data: JSON = None, error: AxBridgeError | None = None) -> None:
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

    Without a command, the binary find_binary() finds is started, with `args`
    after it. Standard error goes where `stderr` says (the host's by default);
    with `on_stderr`, or subprocess.PIPE, it is read as it comes and each line
    given to `on_stderr`.

        with AxBridge(["/path/to/axbridge"]) as bridge:
            for window in bridge.list().windows: ...
    """

    def __init__(
        self,
        command: Sequence[str] | None = None,
        *,
        args: Sequence[str] = (),
        timeout: float = DEFAULT_TIMEOUT,
        env: Mapping[str, str] | None = None,
        stderr: int | None = None,
        on_stderr: Callable[[str], None] | None = None,
        journal: str | bool | None = None,
    ) -> None:
        self._timeout = timeout
        self._lock = threading.Lock()
        self._pending: collections.deque[_Pending] = collections.deque()
        self._next_id = 1
        self._ended: AxBridgeError | None = None
        self._closing = False
        self._on_event: Callable[[WatchEvent], None] | None = None
        self.pid: int | None = None
        argv = command_line(command, args, env, journal)
        drained = on_stderr is not None or stderr == subprocess.PIPE
        try:
            self._process: subprocess.Popen[bytes] | None = subprocess.Popen(
                argv,
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE if drained else stderr,
                env=dict(env) if env is not None else None,
            )
        except OSError as error:
            self._process = None
            self._ended = AxBridgeError("PROCESS_ENDED", f"axbridge could not be started: {error}")
            return
        self.pid = self._process.pid
        self._stderr: threading.Thread | None = None
        if drained:
            assert self._process.stderr is not None
            self._stderr = threading.Thread(target=stderr_lines, args=(self._process.stderr, on_stderr),
                                            name="axbridge-stderr", daemon=True)
            self._stderr.start()
        threading.Thread(target=self._read, name="axbridge-answers", daemon=True).start()
        self._finalizer = weakref.finalize(self, _close_input, self._process)

    @property
    def returncode(self) -> int | None:
        """The exit status once the process has exited (negative: the signal
        that ended it); None while it runs or when it never started."""
        return None if self._process is None else self._process.poll()

    def __enter__(self) -> AxBridge:
        return self

    def __exit__(self, *_: object) -> None:
        self.close()

    def status(self, *, timeout: float | None = None) -> Status:
        """Whether axbridge may drive the windows (the Accessibility permission)."""
        return Status.of(object_of(self.call("status", timeout=timeout)))

    def hello(self, *, timeout: float | None = None) -> Hello:
        return Hello.of(object_of(self.call("hello", timeout=timeout)))

    def displays(self, *, timeout: float | None = None) -> list[Display]:
        return [Display.of(d) for d in object_of(self.call("displays", timeout=timeout))["displays"]]

    def list(self, *, timeout: float | None = None) -> WindowList:
        return WindowList.of(object_of(self.call("list", timeout=timeout)))

    def inspect(self, window: str, *, timeout: float | None = None) -> WindowReport:
        return WindowReport.of(object_of(self.call("inspect", {"window": window}, timeout=timeout)))

    def fit(self, window: str, bounds: Bounds, *, fullscreen: bool = False, timeout: float | None = None) -> WindowReport:
        """Moves and resizes the window; `fullscreen` asks that it go back into full screen at exit."""
        fields = {"window": window, "bounds": bounds.to_json(), "fullscreen": fullscreen}
        return WindowReport.of(object_of(self.call("fit", fields, timeout=timeout)))

    def restore(
        self, window: str, bounds: Bounds, *, fullscreen: bool = False, timeout: float | None = None
    ) -> WindowReport:
        fields = {"window": window, "bounds": bounds.to_json(), "fullscreen": fullscreen}
        return WindowReport.of(object_of(self.call("restore", fields, timeout=timeout)))

    def exit_fullscreen(self, window: str, *, timeout: float | None = None) -> WindowReport:
        return WindowReport.of(object_of(self.call("exit-fullscreen", {"window": window}, timeout=timeout)))

    def focus(self, window: str, *, timeout: float | None = None) -> WindowReport:
        """Raises the window and activates its application, without moving it."""
        return WindowReport.of(object_of(self.call("focus", {"window": window}, timeout=timeout)))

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
        return Located.of(object_of(self.call("locate", fields, timeout=timeout)))

    def watch(self, on_event: Callable[[WatchEvent], None], *, timeout: float | None = None) -> bool:
        """Starts the event lines: `on_event` gets each, decoded (its "event"
        says the kind), on the thread that reads the answers, so it must not
        wait for a call's answer itself."""
        self._on_event = on_event
        return bool(object_of(self.call("watch", timeout=timeout))["watching"])

    def unwatch(self, *, timeout: float | None = None) -> bool:
        """Stops the event lines."""
        return bool(object_of(self.call("unwatch", timeout=timeout))["watching"])

    def call(self, action: str, fields: Mapping[str, Any] | None = None, *, timeout: float | None = None) -> JSON:
        """Any action by name; returns the answer's "data" or raises AxBridgeError."""
        with self._lock:
            if self._closing:
                raise AxBridgeError("CLOSED", f"{action}: the client was closed")
            if self._ended:
                raise self._ended
            assert self._process is not None and self._process.stdin is not None
            line = request_line(action, fields, self._next_id)
            entry = _Pending(self._next_id, action)
            self._next_id += 1
            self._pending.append(entry)
            try:
                self._process.stdin.write(line)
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
        within `timeout` seconds), and its standard error has been read to
        the end. Calls made after it fail at once."""
        with self._lock:
            self._closing = True
        if self._process is None:
            return None
        _close_input(self._process)
        try:
            status = self._process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        # Every line it wrote on standard error has been given to on_stderr when close returns.
        if self._stderr is not None:
            self._stderr.join(timeout)
        return status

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
        if self._event(line):
            return
        with self._lock:
            if not self._pending:
                return
            entry = self._pending.popleft()
        if entry.abandoned:
            return
        entry.settle(*_read_answer(entry, line))

    def _event(self, line: str) -> bool:
        event = read_event(line)
        if event is None:
            return False
        if self._on_event is not None:
            self._on_event(event)
        return True


def read_event(line: str) -> WatchEvent | None:
    """The event a line holds, or None when it is no event line (an answer)."""
    if '"event":' not in line:
        return None
    try:
        event = json.loads(line)
    except ValueError:
        return None
    if not isinstance(event, dict) or "id" in event or "event" not in event:
        return None
    return event


def _read_answer(entry: _Pending, line: str) -> tuple[JSON, AxBridgeError | None]:
    return read_answer(entry.id, entry.action, line)


def read_answer(id: int, action: str, line: str) -> tuple[JSON, AxBridgeError | None]:
    """The data of the answer to request `id`, or the error it tells."""

    def failure(message: str, code: ErrorCode = "PROTOCOL") -> tuple[JSON, AxBridgeError]:
        return None, AxBridgeError(code, f"{action}: {message}", id)

    try:
        answer = json.loads(line)
    except ValueError:
        return failure(f"unreadable answer {line[:200]!r}")
    # Id 0: axbridge could not read the request's id (it never happens to well-formed lines).
    if not isinstance(answer, dict) or answer.get("id") not in (id, 0):
        found = answer.get("id") if isinstance(answer, dict) else None
        return failure(f"an answer for id {found!r} where {id} was due")
    if answer.get("ok") is True:
        return cast(JSON, answer.get("data")), None
    code = answer.get("error")
    return failure(str(code), cast(ErrorCode, code) if isinstance(code, str) else "PROTOCOL")


def _close_input(process: subprocess.Popen[bytes]) -> None:
    try:
        if process.stdin and not process.stdin.closed:
            process.stdin.close()
    except OSError:
        pass


__all__ = ["AxBridge", "AxBridgeError", "DEFAULT_TIMEOUT", "default_journal_path"]
