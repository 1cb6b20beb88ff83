#!/usr/bin/python3
"""A small GTK window for the desktop tests, under the identity "Code".

It holds a menu bar, buttons (one hidden, one disabled), text fields, a
password field and a text area. With --big N it also holds N labels in
nested boxes, for searches that run out of time. It prints "ready" once the
window is mapped and, where there is an accessibility bus, the registry
lists the program among its applications (a search before that would find
the window alone); when that has not happened within AXBRIDGE_DESKTOP_DEADLINE
seconds (default 30) it says which on standard error and ends with status 1.
Lines on standard input change it, each answered by "done" once GTK has
applied it: "show-secret" shows the hidden button, "relabel" renames "Deploy
Now" to "Ship It".
"""
import argparse
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

ROOT = "/org/a11y/atspi/accessible/root"


def when_registered(then):
    """Calls `then` once the accessibility registry lists this process among
    its applications, at once without an accessibility bus. Every call is
    asynchronous: the registry and the bus never wait on this process's
    main loop, and neither does it on them."""
    me = os.getpid()
    done = []

    def finish():
        if not done:
            done.append(True)
            then()

    def check(bus):
        def children(_, result):
            try:
                names = [name for name, _ in bus.call_finish(result).unpack()[0]]
            except GLib.Error:
                return
            for name in names:
                bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), GLib.VariantType("(u)"),
                         Gio.DBusCallFlags.NONE, -1, None, owner)

        def owner(_, result):
            try:
                if bus.call_finish(result).unpack()[0] == me:
                    finish()
            except GLib.Error:
                pass

        bus.call("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Accessible", "GetChildren", None,
                 GLib.VariantType("(a(so))"), Gio.DBusCallFlags.NONE, -1, None, children)

    def connected(_, result):
        bus = Gio.DBusConnection.new_for_address_finish(result)
        # Subscribed before the first look, so that a registration between
        # the two is not missed.
        bus.signal_subscribe(None, "org.a11y.atspi.Event.Object", "ChildrenChanged", ROOT, None,
                             Gio.DBusSignalFlags.NONE, lambda *_: check(bus))
        check(bus)

    def connect(address):
        Gio.DBusConnection.new_for_address(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None, connected)

    def address(session, result):
        try:
            connect(session.call_finish(result).unpack()[0])
        except GLib.Error:
            finish()

    if os.environ.get("AT_SPI_BUS_ADDRESS"):
        connect(os.environ["AT_SPI_BUS_ADDRESS"])
    elif os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        # Where GTK's accessibility bridge finds the bus too.
        session = Gio.bus_get_sync(Gio.BusType.SESSION)
        session.call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, GLib.VariantType("(s)"),
                     Gio.DBusCallFlags.NONE, -1, None, address)
    else:
        finish()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", default="gtk-one")
    parser.add_argument("--geometry", default="700x500+200+150")
    parser.add_argument("--big", type=int, default=0)
    args = parser.parse_args()

    # WM_CLASS becomes ("code", "Code"): the table's "vscode".
    GLib.set_prgname("code")
    Gdk.set_program_class("Code")
    window = Gtk.Window(title=args.title)
    size, _, place = args.geometry.partition("+")
    width, height = (int(v) for v in size.split("x"))
    x, y = (int(v) for v in place.split("+"))
    window.set_default_size(width, height)
    window.move(x, y)
    window.connect("destroy", Gtk.main_quit)

    column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    window.add(column)

    menus = Gtk.MenuBar()
    for label in ("Open Project", "Save All"):
        menus.append(Gtk.MenuItem(label=label))
    column.pack_start(menus, False, False, 0)

    buttons = Gtk.Box(spacing=6)
    shown = {label: Gtk.Button(label=label) for label in ("Run Tests", "Deploy Now", "Cancel Run")}
    for button in shown.values():
        buttons.pack_start(button, False, False, 0)
    hidden = Gtk.Button(label="Secret Action")
    hidden.set_no_show_all(True)
    buttons.pack_start(hidden, False, False, 0)
    disabled = Gtk.Button(label="Disabled Action")
    disabled.set_sensitive(False)
    buttons.pack_start(disabled, False, False, 0)
    column.pack_start(buttons, False, False, 0)

    fields = Gtk.Box(spacing=6)
    name = Gtk.Entry()
    name.set_text("first field")
    fields.pack_start(name, True, True, 0)
    password = Gtk.Entry()
    password.set_visibility(False)
    fields.pack_start(password, True, True, 0)
    column.pack_start(fields, False, False, 0)

    scroller = Gtk.ScrolledWindow()
    scroller.set_min_content_height(120)
    area = Gtk.TextView()
    area.get_buffer().set_text("a text area")
    scroller.add(area)
    column.pack_start(scroller, False, False, 0)

    if args.big > 0:
        rows = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        per_row = 50
        for start in range(0, args.big, per_row):
            row = Gtk.Box()
            for n in range(start, min(start + per_row, args.big)):
                row.pack_start(Gtk.Label(label=f"item {n}"), False, False, 0)
            rows.pack_start(row, False, False, 0)
        big = Gtk.ScrolledWindow()
        big.set_vexpand(True)
        big.add(rows)
        column.pack_start(big, True, True, 0)

    def command(*_):
        line = sys.stdin.readline()
        if not line:
            return False
        word = line.strip()
        if word == "show-secret":
            hidden.show()
        elif word == "relabel":
            shown["Deploy Now"].set_label("Ship It")
        GLib.idle_add(lambda: (print("done", flush=True), False)[1])
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)

    deadline = float(os.environ.get("AXBRIDGE_DESKTOP_DEADLINE") or 30)
    waiting = ["was not mapped"]

    def too_late():
        print(f"gtk_window.py: the window {args.title!r} {waiting[0]} within {deadline:g} s",
              file=sys.stderr, flush=True)
        waiting.append("failed")
        Gtk.main_quit()
        return False

    timer = GLib.timeout_add(int(deadline * 1000), too_late)

    def registered():
        GLib.source_remove(timer)
        print("ready", flush=True)

    def ready(*_):
        # Every widget's accessible made before anyone asks: a search of the
        # big tree then measures the search, not GTK making them.
        pending = [window]
        while pending:
            widget = pending.pop()
            widget.get_accessible()
            if isinstance(widget, Gtk.Container):
                pending.extend(widget.get_children())
        # Once: a later "ready" would stand where a "done" is awaited.
        window.disconnect(mapped)
        waiting[0] = "was not listed by the accessibility registry"
        when_registered(registered)
        return False

    mapped = window.connect("map-event", ready)
    window.show_all()
    Gtk.main()
    return 1 if "failed" in waiting else 0


if __name__ == "__main__":
    sys.exit(main())
