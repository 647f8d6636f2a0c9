#!/usr/bin/env python3
"""A freedesktop notification service for the reminders' tests, on the session bus it is started
on (a private one: dbus-run-session). It writes each notification it is asked to show as one JSON
line to LOG, and takes org.murrelin.NotificationTest.Invoke(id, action) to press a notification's
action as a user would. --caps names the capabilities it offers ("actions" among them or not)."""
import argparse
import json

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFACE = "org.freedesktop.Notifications"
TEST_IFACE = "org.murrelin.NotificationTest"


class NotificationService(dbus.service.Object):
    def __init__(self, bus, caps, log):
        self._bus_name = dbus.service.BusName(IFACE, bus)
        super().__init__(bus, "/org/freedesktop/Notifications")
        self._caps = caps
        self._log = log
        self._next = 1

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return self._caps

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("murrelin-test-notifications", "murrelin", "1", "1.2")

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        nid = int(replaces_id) or self._next
        self._next = max(self._next, nid + 1)
        record = {"id": nid, "app": str(app_name), "summary": str(summary), "body": str(body),
                  "actions": [str(a) for a in actions], "expire": int(expire_timeout),
                  "category": str(hints.get("category", ""))}
        with open(self._log, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")
        return dbus.UInt32(nid)

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, action):
        pass

    @dbus.service.method(TEST_IFACE, in_signature="us", out_signature="")
    def Invoke(self, nid, action):
        self.ActionInvoked(dbus.UInt32(nid), action)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--caps", default="actions,body")
    parser.add_argument("log")
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    caps = [c for c in args.caps.split(",") if c]
    service = NotificationService(dbus.SessionBus(), caps, args.log)
    GLib.MainLoop().run()
    return service


if __name__ == "__main__":
    main()
