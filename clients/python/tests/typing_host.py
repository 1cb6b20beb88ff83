"""A host as mypy --strict checks it: each ignore below must be needed
(strict mode reports an unused one), so each marks a type the client must keep."""

from axbridge_client import AsyncAxBridge, AxBridge, AxBridgeError, ErrorCode, Status, WindowReport


def pid_of(bridge: AxBridge) -> int:
    return bridge.pid  # type: ignore[return-value]


def trusted(bridge: AxBridge) -> bool:
    status: Status = bridge.status()
    return status.trusted


def code_of(error: AxBridgeError) -> ErrorCode:
    if error.code == "WINDOW_NOT_FOUND":
        return error.code
    return error.code


def no_such_code(error: AxBridgeError) -> bool:
    return error.code == "NO_SUCH_CODE"  # type: ignore[comparison-overlap]


def data_is_json(bridge: AxBridge) -> str:
    data = bridge.call("status")
    return data["trusted"]  # type: ignore[index, call-overload, return-value]


def left(report: WindowReport) -> float:
    assert report.bounds is not None
    return report.bounds.x  # type: ignore[return-value]


def exit_status(bridge: AxBridge) -> int | None:
    with bridge:
        pass
    return bridge.returncode


async def asynchronous(command: list[str]) -> bool:
    async with await AsyncAxBridge.start(command) as bridge:
        return (await bridge.status()).trusted


async def moves(bridge: AsyncAxBridge) -> list[str]:
    await bridge.watch()
    windows: list[str] = []
    async for event in bridge.events():
        if event["event"] == "window-moved":
            windows.append(event["window"])
    return windows


async def not_a_plain_iterator(bridge: AsyncAxBridge) -> None:
    for _ in bridge.events():  # type: ignore[attr-defined]
        pass
