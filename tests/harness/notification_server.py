"""A desktop notification server for tests (org.freedesktop.Notifications on the
session bus): it shows nothing, writes each Notify call as one JSON line to a file,
and, when told a button's label, presses that button a moment after the notification
arrives, as a person would.

    /usr/bin/python3 notification_server.py LOG [--press LABEL]

It runs under the system's Python, whose GLib bindings (python3-gi) the test's own
Python may lack; NotificationServer in desktop.py starts it."""
import argparse
import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--press")
    args = parser.parse_args()
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    loop = GLib.MainLoop()
    next_id = [0]

    def press(connection, notification, key):
        connection.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                               "ActionInvoked", GLib.Variant("(us)", (notification, key)))
        return False

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "Notify":
            app_name, replaces, icon, summary, body, actions, hints, _ = params.unpack()
            next_id[0] += 1
            notification = replaces or next_id[0]
            with open(args.log, "a") as f:
                f.write(json.dumps({"app_name": app_name, "icon": icon, "summary": summary, "body": body,
                                    "actions": actions, "hints": sorted(hints)}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (notification,)))
            # Actions come as key, label pairs.
            labels = dict(zip(actions[1::2], actions[0::2]))
            if args.press in labels:
                GLib.timeout_add(500, press, connection, notification, labels[args.press])
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "panelora", "1", "1.2")))
        else:
            invocation.return_value(None)

    def on_bus(connection, name):
        connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    def on_name(connection, name):
        print("ready", flush=True)

    def on_lost(connection, name):
        print("could not own the name", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, on_lost)
    loop.run()


if __name__ == "__main__":
    main()
