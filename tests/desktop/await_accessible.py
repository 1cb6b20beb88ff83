#!/usr/bin/python3
"""Waits until the accessibility registry lists an application of the process
PID, woken by the registry's own notice of each application it takes in, and
the application has answered for its frames and what they hold (the first
answer of a GTK application builds its accessibles, which on a loaded machine
can outlast a search's call timeout).

  await_accessible.py PID

It prints "ready" once it has; when that has not happened
within AXBRIDGE_DESKTOP_DEADLINE seconds (default 30) it says so on standard
error, with the processes the registry does list, and ends with status 1.
"""
import os
import sys

os.environ["NO_AT_BRIDGE"] = "1"

import gi  # noqa: E402

from gi.repository import Gio, GLib  # noqa: E402

ROOT = "/org/a11y/atspi/accessible/root"
REGISTRY = "org.a11y.atspi.Registry"


def main():
    pid = int(sys.argv[1])
    deadline = float(os.environ.get("AXBRIDGE_DESKTOP_DEADLINE") or 30)
    loop = GLib.MainLoop()
    outcome = {"status": 1, "listed": []}
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)

    def children(name, path, timeout=-1):
        return bus.call_sync(name, path, "org.a11y.atspi.Accessible", "GetChildren", None,
                             GLib.VariantType("(a(so))"), Gio.DBusCallFlags.NONE, timeout, None).unpack()[0]

    def listed():
        pids = []
        for name, path in children(REGISTRY, ROOT):
            try:
                pids.append((bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0],
                             name, path))
            except GLib.Error:
                pass  # gone since the registry listed it
        return pids

    def check(*_):
        apps = listed()
        outcome["listed"] = [p for p, _, _ in apps]
        for name, path in [(n, a) for p, n, a in apps if p == pid]:
            waiting = int(deadline * 1000)
            for frame in children(name, path, waiting):
                children(*frame, waiting)
            outcome["status"] = 0
            print("ready", flush=True)
            loop.quit()
            return

    def too_late():
        print(f"await_accessible.py: the accessibility registry did not list process {pid} within {deadline:g} s;"
              f" it lists {outcome['listed']}", file=sys.stderr, flush=True)
        loop.quit()
        return False

    # Subscribed before the first look, so that no application taken in
    # between goes by unseen.
    bus.signal_subscribe(REGISTRY, "org.a11y.atspi.Event.Object", "ChildrenChanged", ROOT, None,
                         Gio.DBusSignalFlags.NONE, check)
    GLib.timeout_add(int(deadline * 1000), too_late)
    GLib.idle_add(lambda: check() and False)
    loop.run()
    return outcome["status"]


if __name__ == "__main__":
    sys.exit(main())
