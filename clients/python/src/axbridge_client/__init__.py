"""A typed client for axbridge: starts the process and speaks its line protocol."""

from .aio import AsyncAxBridge
from .binary import BinaryNotFoundError, find_binary
from .client import DEFAULT_TIMEOUT, AxBridge, AxBridgeError, default_journal_path
from .protocol import (
    JSON,
    AppKind,
    AppRow,
    Bounds,
    BridgeErrorCode,
    Candidate,
    ClientErrorCode,
    Display,
    ErrorCode,
    Hello,
    Limits,
    ListedWindow,
    Located,
    Status,
    UntrustedReason,
    WatchEvent,
    WindowList,
    WindowReport,
)

__all__ = [
    "DEFAULT_TIMEOUT",
    "JSON",
    "AsyncAxBridge",
    "AxBridge",
    "AxBridgeError",
    "BinaryNotFoundError",
    "ErrorCode",
    "Status",
    "find_binary",
    "AppKind",
    "AppRow",
    "Bounds",
    "BridgeErrorCode",
    "Candidate",
    "ClientErrorCode",
    "Display",
    "Hello",
    "Limits",
    "ListedWindow",
    "Located",
    "UntrustedReason",
    "WatchEvent",
    "WindowList",
    "WindowReport",
    "default_journal_path",
]
