#!/usr/bin/python3
# A stand-in for systemd-logind on the private bus DBUS_SYSTEM_BUS_ADDRESS
# names: it takes the Inhibit call, hands out one end of a pipe as the lock,
# and says on its standard output, one JSON object a line, what it was asked,
# by which process, and when the lock was let go (the last copy of that end
# closed). With --refuse it answers every call with an error, as a logind
# that denies the lock does.
#
# Run it with Debian's /usr/bin/python3: it needs Debian's dbus and gi modules.
import json
import os
import select
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MANAGER = "org.freedesktop.login1.Manager"


def say(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


class Manager(dbus.service.Object):
    def __init__(self, bus, refuse):
        super().__init__(bus, "/org/freedesktop/login1")
        self.bus = bus
        self.refuse = refuse
        self.count = 0
        # lock number -> (read end of its pipe, GLib watch)
        self.held = {}

    def let_go(self, number):
        end, watch = self.held.pop(number)
        GLib.source_remove(watch)
        os.close(end)
        say({"event": "released", "lock": number})

    def closed(self, number):
        if number in self.held:
            self.let_go(number)
        return False

    def sweep(self):
        # A lock let go before this call was sent is said before the call:
        # the record keeps the order the holders made.
        for number, (end, _) in sorted(self.held.items()):
            poller = select.poll()
            poller.register(end, select.POLLHUP)
            if poller.poll(0):
                self.let_go(number)

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h", sender_keyword="sender")
    def Inhibit(self, what, who, why, mode, sender=None):
        self.sweep()
        daemon = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        pid = int(dbus.Interface(daemon, "org.freedesktop.DBus").GetConnectionUnixProcessID(sender))
        self.count += 1
        number = self.count
        record = {"event": "inhibit", "lock": number, "pid": pid, "what": str(what), "who": str(who),
                  "why": str(why), "mode": str(mode)}
        if self.refuse:
            record["refused"] = True
            say(record)
            raise dbus.exceptions.DBusException("the stand-in refuses every lock",
                                                name="org.freedesktop.DBus.Error.AccessDenied")
        read_end, write_end = os.pipe()
        watch = GLib.io_add_watch(read_end, GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_ERR,
                                  lambda *_: self.closed(number))
        self.held[number] = (read_end, watch)
        say(record)
        # The reply carries a copy of its own; the stand-in keeps none.
        lock = dbus.types.UnixFd(write_end)
        os.close(write_end)
        return lock


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    manager = Manager(bus, "--refuse" in sys.argv[1:])
    name = dbus.service.BusName("org.freedesktop.login1", bus)
    say({"event": "ready"})
    GLib.MainLoop().run()
    del manager, name


if __name__ == "__main__":
    main()
