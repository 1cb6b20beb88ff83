"""A typed client for axbridge: starts the process and speaks its line protocol."""

from .client import DEFAULT_TIMEOUT, AxBridge, AxBridgeError, default_journal_path
from .protocol import (
    AppKind,
    AppRow,
    Bounds,
    BridgeErrorCode,
    Candidate,
    ClientErrorCode,
    Display,
    Hello,
    Limits,
    ListedWindow,
    Located,
    UntrustedReason,
    WindowList,
    WindowReport,
)

__all__ = [
    "DEFAULT_TIMEOUT",
    "AxBridge",
    "AxBridgeError",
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
    "WindowList",
    "WindowReport",
    "default_journal_path",
]
