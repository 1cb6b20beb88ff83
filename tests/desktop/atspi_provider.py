#!/usr/bin/python3
"""An AT-SPI application of the desktop tests' own, that answers over D-Bus
as a misbehaving or enormous one would, under the identity "Code".

It maps a plain GTK window (GTK's own accessibility bridge is off) and
registers with the accessibility registry an application whose frames and
buttons it answers itself, every call by hand:

  --children N    the window's frame holds N push buttons "button 0"...
  --claim N       its child count says N, more than there are: asking for a
                  button it does not have is answered with an error
  --delay MS      each of the frame's children is answered MS milliseconds late
                  (the reply is sent later; the provider goes on answering),
                  and "asked" is printed when the first is asked for
  --frames N      the application has N frames, the window's the last
  --wrong-signature   each child is answered with a number, not an object

It prints "ready" once the window is mapped and the registry lists the
application; when that has not happened within AXBRIDGE_DESKTOP_DEADLINE
seconds (default 30) it says which on standard error and ends with status 1.
Lines on standard input: "flood N" sends N name changes of the frame on the
bus, answered by "done" once they are sent.
"""
import argparse
import os
import sys

# The tree is the one this program answers, never GTK's.
os.environ["NO_AT_BRIDGE"] = "1"

import gi  # noqa: E402

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

PREFIX = "/org/a11y/atspi/accessible/"
ROOT = PREFIX + "root"
ROLE_APPLICATION, ROLE_FRAME, ROLE_PUSH_BUTTON = 75, 23, 43
# Enabled, sensitive, showing and visible, in the first word of the state set.
SHOWN = (1 << 8) | (1 << 24) | (1 << 25) | (1 << 30)


class Tree:
    """The application's accessibles: the root, its frames ("f0"...) and the
    buttons of the window's frame ("b0"...)."""

    def __init__(self, args):
        self.args = args
        self.bus = None
        self.frame = (0, 0, 0, 0)  # the window's, on the screen
        self.asked = False

    def ref(self, name):
        return (self.bus.get_unique_name(), PREFIX + name)

    def window_frame(self):
        return "f%d" % (self.args.frames - 1)

    def kind(self, path):
        name = path[len(PREFIX):]
        if name == "root":
            return "root", 0
        if name[:1] in ("f", "b") and name[1:].isdigit():
            return name[0], int(name[1:])
        return None, 0

    def properties(self, path):
        kind, index = self.kind(path)
        if kind == "root":
            return {"Name": GLib.Variant("s", "provider"), "Description": GLib.Variant("s", ""),
                    "Parent": GLib.Variant("(so)", ("org.a11y.atspi.Registry", ROOT)),
                    "ChildCount": GLib.Variant("i", self.args.frames), "ToolkitName": GLib.Variant("s", "provider"),
                    "Version": GLib.Variant("s", "1"), "AtspiVersion": GLib.Variant("s", "2.1"),
                    "Id": GLib.Variant("i", 0)}
        if kind == "f":
            mine = index == self.args.frames - 1
            count = max(self.args.claim, self.args.children) if mine else 0
            return {"Name": GLib.Variant("s", self.args.title if mine else "other window %d" % index),
                    "Description": GLib.Variant("s", ""), "Parent": GLib.Variant("(so)", self.ref("root")),
                    "ChildCount": GLib.Variant("i", count)}
        return {"Name": GLib.Variant("s", "button %d" % index), "Description": GLib.Variant("s", ""),
                "Parent": GLib.Variant("(so)", self.ref(self.window_frame())), "ChildCount": GLib.Variant("i", 0)}

    def extents(self, path):
        kind, index = self.kind(path)
        x, y, width, height = self.frame
        if kind == "f":
            return self.frame if index == self.args.frames - 1 else (5000 + index, 0, 100, 100)
        # Rows of ten buttons inside the window.
        return (x + 10 + (index % 10) * 60, y + 40 + (index // 10) % 40 * 10, 50, 8)

    def answer(self, message):
        """The reply to a call, as (signature, value), an error name, or a
        later reply as ("later", signature, value)."""
        kind, index = self.kind(message.get_path())
        if kind is None:
            return "org.freedesktop.DBus.Error.UnknownObject"
        interface, member, body = message.get_interface(), message.get_member(), message.get_body()
        if interface == "org.freedesktop.DBus.Properties":
            values = self.properties(message.get_path())
            if member == "Get" and body[1] in values:
                return "(v)", (values[body[1]],)
            if member == "GetAll":
                return "(a{sv})", (values,)
            return "org.freedesktop.DBus.Error.InvalidArgs"
        if interface == "org.a11y.atspi.Accessible":
            if member == "GetRole":
                return "(u)", ({"root": ROLE_APPLICATION, "f": ROLE_FRAME, "b": ROLE_PUSH_BUTTON}[kind],)
            if member == "GetState":
                return "(au)", ([SHOWN, 0],)
            if member == "GetInterfaces":
                return "(as)", (["org.a11y.atspi.Accessible", "org.a11y.atspi.Component"],)
            if member == "GetAttributes":
                return "(a{ss})", ({},)
            if member == "GetIndexInParent":
                return "(i)", (index,)
            if member == "GetChildAtIndex":
                return self.child(kind, index, body[0])
        if interface == "org.a11y.atspi.Component" and member == "GetExtents":
            return "((iiii))", (self.extents(message.get_path()),)
        return "org.freedesktop.DBus.Error.UnknownMethod"

    def child(self, kind, index, at):
        if kind == "root" and 0 <= at < self.args.frames:
            return "((so))", (self.ref("f%d" % at),)
        if kind != "f" or index != self.args.frames - 1 or not 0 <= at < self.args.children:
            return "org.freedesktop.DBus.Error.InvalidArgs"
        if self.args.wrong_signature:
            return "(i)", (at,)
        if self.args.delay > 0:
            if not self.asked:
                self.asked = True
                print("asked", flush=True)
            return "later", "((so))", (self.ref("b%d" % at),)
        return "((so))", (self.ref("b%d" % at),)

    def reply(self, message):
        answer = self.answer(message)
        if isinstance(answer, str):
            reply = Gio.DBusMessage.new_method_error_literal(message, answer, "no such thing here")
        else:
            reply = Gio.DBusMessage.new_method_reply(message)
            reply.set_body(GLib.Variant(answer[-2], answer[-1]))
        if answer[0] == "later":
            GLib.timeout_add(self.args.delay, lambda: self.send(reply))
        else:
            self.send(reply)
        return False

    def send(self, reply):
        try:
            self.bus.send_message(reply, Gio.DBusSendMessageFlags.NONE)
        except GLib.Error:
            pass  # the caller has gone
        return False

    def incoming(self, _, message, incoming):
        # Every call to this application is answered here, on the main loop.
        if (incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL
                and (message.get_path() or "").startswith(PREFIX)
                and message.get_destination() == self.bus.get_unique_name()):
            GLib.idle_add(self.reply, message)
            return None
        return message

    def flood(self, count):
        body = GLib.Variant("(siiva{sv})", ("accessible-name", 0, 0, GLib.Variant("s", self.args.title), {}))
        for _ in range(count):
            self.bus.emit_signal(None, PREFIX + self.window_frame(), "org.a11y.atspi.Event.Object", "PropertyChange",
                                 body)
        self.bus.flush_sync(None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", default="provider")
    parser.add_argument("--geometry", default="600x400+300+200")
    parser.add_argument("--children", type=int, default=20)
    parser.add_argument("--claim", type=int, default=0)
    parser.add_argument("--delay", type=int, default=0)
    parser.add_argument("--frames", type=int, default=1)
    parser.add_argument("--wrong-signature", action="store_true")
    args = parser.parse_args()
    tree = Tree(args)

    GLib.set_prgname("code")
    Gdk.set_program_class("Code")
    window = Gtk.Window(title=args.title)
    size, _, place = args.geometry.partition("+")
    width, height = (int(v) for v in size.split("x"))
    x, y = (int(v) for v in place.split("+"))
    window.set_default_size(width, height)
    window.move(x, y)
    window.connect("destroy", Gtk.main_quit)

    deadline = float(os.environ.get("AXBRIDGE_DESKTOP_DEADLINE") or 30)
    waiting = ["was not mapped"]

    def too_late():
        print(f"atspi_provider.py: the window {args.title!r} {waiting[0]} within {deadline:g} s",
              file=sys.stderr, flush=True)
        waiting.append("failed")
        Gtk.main_quit()
        return False

    timer = GLib.timeout_add(int(deadline * 1000), too_late)

    def embedded(bus, result):
        try:
            bus.call_finish(result)
        except GLib.Error as error:
            print(f"atspi_provider.py: the registry refused the application: {error.message}", file=sys.stderr,
                  flush=True)
            waiting.append("failed")
            Gtk.main_quit()
            return
        GLib.source_remove(timer)
        print("ready", flush=True)

    def connected(_, result):
        tree.bus = Gio.DBusConnection.new_for_address_finish(result)
        tree.bus.add_filter(tree.incoming)
        tree.bus.call("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Socket", "Embed",
                      GLib.Variant("((so))", (tree.ref("root"),)), GLib.VariantType("((so))"),
                      Gio.DBusCallFlags.NONE, -1, None, embedded)

    def address(session, result):
        Gio.DBusConnection.new_for_address(
            session.call_finish(result).unpack()[0],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None, connected)

    def mapped(*_):
        window.disconnect(handler)
        rect = window.get_window().get_frame_extents()
        tree.frame = (rect.x, rect.y, rect.width, rect.height)
        waiting[0] = "was not listed by the accessibility registry"
        session = Gio.bus_get_sync(Gio.BusType.SESSION)
        session.call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, GLib.VariantType("(s)"),
                     Gio.DBusCallFlags.NONE, -1, None, address)
        return False

    def command(*_):
        line = sys.stdin.readline()
        if not line:
            return False
        words = line.split()
        if words[:1] == ["flood"]:
            tree.flood(int(words[1]))
        print("done", flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    handler = window.connect("map-event", mapped)
    window.show_all()
    Gtk.main()
    return 1 if "failed" in waiting else 0


if __name__ == "__main__":
    sys.exit(main())
