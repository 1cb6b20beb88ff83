"""One running axbridge, driven from asyncio over its subprocess streams."""

from __future__ import annotations

import asyncio
import collections
import contextlib
from collections.abc import AsyncIterator, Callable, Mapping, Sequence
from typing import Any

from .client import (
    DEFAULT_TIMEOUT,
    AxBridgeError,
    command_line,
    object_of,
    read_answer,
    read_event,
    request_line,
)
from .protocol import JSON, Bounds, Display, Hello, Located, Status, WatchEvent, WindowList, WindowReport

# An answer line may be long (a listing of many windows); asyncio's default limit is 64 KiB.
_LINE_LIMIT = 64 * 1024 * 1024
# Event lines kept for a host that does not iterate yet; past this the oldest
# go, as axbridge itself drops events rather than hold a growing queue.
_EVENT_LIMIT = 10_000


class _Pending:
    def __init__(self, id: int, action: str, future: asyncio.Future[JSON]) -> None:
        self.id = id
        self.action = action
        self.future = future
        # Its timeout passed or its task was cancelled: the answer is still awaited, to keep the order, and dropped.
        self.abandoned = False


class AsyncAxBridge:
    """AxBridge for asyncio: the same methods, coroutines, with the same rules.
    Calls may overlap (from tasks of one event loop); answers come in request
    order; every pending call fails, never hangs, when the process ends; a
    call whose timeout passes, or whose task is cancelled, is dropped alone.

        async with await AsyncAxBridge.start(["/path/to/axbridge"]) as bridge:
            for window in (await bridge.list()).windows: ...
            await bridge.watch()
            async for event in bridge.events(): ...
    """

    def __init__(
        self,
        process: asyncio.subprocess.Process | None,
        *,
        timeout: float,
        ended: AxBridgeError | None = None,
        on_stderr: Callable[[str], None] | None = None,
    ) -> None:
        """Drives a process already started; AsyncAxBridge.start() starts one."""
        self._process = process
        self._timeout = timeout
        self._pending: collections.deque[_Pending] = collections.deque()
        self._next_id = 1
        self._ended = ended
        self._closing = False
        self._tasks: list[asyncio.Task[None]] = []
        self._events: collections.deque[WatchEvent] = collections.deque(maxlen=_EVENT_LIMIT)
        self._watching = False
        self._news = asyncio.Event()  # an event line came, or watching or the process ended
        self.pid: int | None = None if process is None else process.pid
        if process is not None:
            self._tasks.append(asyncio.create_task(self._read()))
            if process.stderr is not None:
                self._tasks.append(asyncio.create_task(self._drain(on_stderr)))

    @classmethod
    async def start(
        cls,
        command: Sequence[str] | None = None,
        *,
        args: Sequence[str] = (),
        timeout: float = DEFAULT_TIMEOUT,
        env: Mapping[str, str] | None = None,
        stderr: int | None = None,
        on_stderr: Callable[[str], None] | None = None,
        journal: str | bool | None = None,
    ) -> AsyncAxBridge:
        """Starts axbridge as AxBridge() does, with the same arguments."""
        argv = command_line(command, args, env, journal)
        drained = on_stderr is not None or stderr == asyncio.subprocess.PIPE
        try:
            process = await asyncio.create_subprocess_exec(
                *argv,
                stdin=asyncio.subprocess.PIPE,
                stdout=asyncio.subprocess.PIPE,
                stderr=asyncio.subprocess.PIPE if drained else stderr,
                env=dict(env) if env is not None else None,
                limit=_LINE_LIMIT,
            )
        except OSError as error:
            return cls(None, timeout=timeout, ended=AxBridgeError("PROCESS_ENDED", f"axbridge could not be started: {error}"))
        return cls(process, timeout=timeout, on_stderr=on_stderr)

    async def __aenter__(self) -> AsyncAxBridge:
        return self

    async def __aexit__(self, *_: object) -> None:
        await self.close()

    @property
    def returncode(self) -> int | None:
        """The exit status once the process has exited (negative: the signal
        that ended it); None while it runs or when it never started."""
        return None if self._process is None else self._process.returncode

    async def status(self, *, timeout: float | None = None) -> Status:
        """Whether axbridge may drive the windows (the Accessibility permission)."""
        return Status.of(object_of(await self.call("status", timeout=timeout)))

    async def hello(self, *, timeout: float | None = None) -> Hello:
        return Hello.of(object_of(await self.call("hello", timeout=timeout)))

    async def displays(self, *, timeout: float | None = None) -> list[Display]:
        return [Display.of(d) for d in object_of(await self.call("displays", timeout=timeout))["displays"]]

    async def list(self, *, timeout: float | None = None) -> WindowList:
        return WindowList.of(object_of(await self.call("list", timeout=timeout)))

    async def inspect(self, window: str, *, timeout: float | None = None) -> WindowReport:
        return WindowReport.of(object_of(await self.call("inspect", {"window": window}, timeout=timeout)))

    async def fit(
        self, window: str, bounds: Bounds, *, fullscreen: bool = False, timeout: float | None = None
    ) -> WindowReport:
        """Moves and resizes the window; `fullscreen` asks that it go back into full screen at exit."""
        fields = {"window": window, "bounds": bounds.to_json(), "fullscreen": fullscreen}
        return WindowReport.of(object_of(await self.call("fit", fields, timeout=timeout)))

    async def restore(
        self, window: str, bounds: Bounds, *, fullscreen: bool = False, timeout: float | None = None
    ) -> WindowReport:
        fields = {"window": window, "bounds": bounds.to_json(), "fullscreen": fullscreen}
        return WindowReport.of(object_of(await self.call("restore", fields, timeout=timeout)))

    async def exit_fullscreen(self, window: str, *, timeout: float | None = None) -> WindowReport:
        return WindowReport.of(object_of(await self.call("exit-fullscreen", {"window": window}, timeout=timeout)))

    async def focus(self, window: str, *, timeout: float | None = None) -> WindowReport:
        """Raises the window and activates its application, without moving it."""
        return WindowReport.of(object_of(await self.call("focus", {"window": window}, timeout=timeout)))

    async def locate(
        self,
        window: str,
        *,
        roles: Sequence[str] = (),
        needles: Sequence[str] = (),
        exclude: Sequence[str] = (),
        timeout: float | None = None,
    ) -> Located:
        fields = {"window": window, "roles": list(roles), "needles": list(needles), "exclude": list(exclude)}
        return Located.of(object_of(await self.call("locate", fields, timeout=timeout)))

    async def watch(self, *, timeout: float | None = None) -> bool:
        """Starts the event lines, which events() then yields; they are kept
        from here on, so none is lost before the iteration begins."""
        self._watching = bool(object_of(await self.call("watch", timeout=timeout))["watching"])
        self._news.set()
        return self._watching

    async def unwatch(self, *, timeout: float | None = None) -> bool:
        """Stops the event lines: an iteration of events() ends once it has
        yielded those that came before this answer."""
        watching = bool(object_of(await self.call("unwatch", timeout=timeout))["watching"])
        self._watching = watching
        self._news.set()
        return watching

    async def events(self) -> AsyncIterator[WatchEvent]:
        """The event lines after watch(), decoded, in the order axbridge wrote
        them (its "event" says the kind). The iteration ends after unwatch()
        or close(), and at once when not watching; it raises AxBridgeError
        ("PROCESS_ENDED") when the process ends by itself. Two iterations at
        once share the events, each getting some."""
        while True:
            if self._events:
                yield self._events.popleft()
                continue
            if self._closing or not self._watching:
                return
            if self._ended:
                raise self._ended
            self._news.clear()
            await self._news.wait()

    async def call(self, action: str, fields: Mapping[str, Any] | None = None, *, timeout: float | None = None) -> JSON:
        """Any action by name; returns the answer's "data" or raises AxBridgeError."""
        if self._closing:
            raise AxBridgeError("CLOSED", f"{action}: the client was closed")
        if self._ended:
            raise self._ended
        assert self._process is not None and self._process.stdin is not None
        line = request_line(action, fields, self._next_id)
        entry = _Pending(self._next_id, action, asyncio.get_running_loop().create_future())
        self._next_id += 1
        # Queued and written with no await between: the order of the lines is the order of the calls.
        self._pending.append(entry)
        self._process.stdin.write(line)
        wait = self._timeout if timeout is None else timeout
        try:
            return await asyncio.wait_for(asyncio.shield(entry.future), wait)
        except asyncio.TimeoutError:
            entry.abandoned = True
            raise AxBridgeError("TIMEOUT", f"{action}: no answer within {wait} s", entry.id) from None
        except asyncio.CancelledError:
            entry.abandoned = True
            raise

    async def close(self, timeout: float | None = None) -> int | None:
        """Ends axbridge's standard input (it puts every fitted window back)
        and returns its exit status once it has exited (None if it did not
        within `timeout` seconds). Calls made after it fail at once, and an
        iteration of events() ends."""
        self._closing = True
        self._news.set()
        if self._process is None:
            return None
        assert self._process.stdin is not None
        if not self._process.stdin.is_closing():
            self._process.stdin.close()
        try:
            return await asyncio.wait_for(asyncio.shield(self._ended_future()), timeout)
        except asyncio.TimeoutError:
            return None

    async def _ended_future(self) -> int:
        # The reader has failed every pending call once this returns.
        await asyncio.gather(*self._tasks)
        assert self._process is not None
        return await self._process.wait()

    async def _read(self) -> None:
        assert self._process is not None and self._process.stdout is not None
        stdout = self._process.stdout
        while True:
            try:
                raw = await stdout.readline()
            except ValueError:
                # A line past the limit: its call cannot be answered, nor can the ones after it be matched.
                self._process.kill()
                break
            if not raw:
                break
            self._answer(raw.decode("utf-8", errors="replace").rstrip("\n"))
        status = await self._process.wait()
        reason = f"axbridge ended (status {status})" if status >= 0 else f"axbridge ended (signal {-status})"
        self._ended = self._ended or AxBridgeError("PROCESS_ENDED", reason)
        self._news.set()
        pending, self._pending = self._pending, collections.deque()
        for entry in pending:
            if not entry.abandoned:
                _settle(entry, None, AxBridgeError("PROCESS_ENDED", f"{entry.action}: {reason}", entry.id))

    # Answers come in request order, so each line is the oldest pending call's;
    # event lines (no id) come between them.
    def _answer(self, line: str) -> None:
        event = read_event(line)
        if event is not None:
            self._events.append(event)
            self._news.set()
            return
        if not self._pending:
            return
        entry = self._pending.popleft()
        if entry.abandoned:
            return
        _settle(entry, *read_answer(entry.id, entry.action, line))

    async def _drain(self, on_line: Callable[[str], None] | None) -> None:
        assert self._process is not None and self._process.stderr is not None
        stderr = self._process.stderr
        while True:
            try:
                raw = await stderr.readline()
            except ValueError:
                continue
            if not raw:
                return
            if on_line is not None:
                # The host's callback failing must not stop the draining.
                with contextlib.suppress(Exception):
                    on_line(raw.decode("utf-8", errors="replace").rstrip("\r\n"))


def _settle(entry: _Pending, data: JSON, error: AxBridgeError | None) -> None:
    if entry.future.done():
        return
    if error is not None:
        entry.future.set_exception(error)
    else:
        entry.future.set_result(data)


__all__ = ["AsyncAxBridge"]
