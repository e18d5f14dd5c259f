"""A client of the device's message bus that needs no main loop."""

from collections import namedtuple

from gi.repository import Gio, GLib

from .waiting import TIMEOUT, EventLog, wait_for

Variant = GLib.Variant
Signal = namedtuple("Signal", "member args path")

PROPERTIES = "org.freedesktop.DBus.Properties"
_DAEMON = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus")


class BusError(Exception):
    """An error answer; its text is "name: message"."""


class Remote:
    """One interface of one object."""

    def __init__(self, bus, name, path, interface):
        self.bus, self.name, self.path, self.interface = bus, name, path, interface

    def call(self, method, signature="", *args):
        return self.bus.call(self.name, self.path, self.interface, method, signature, *args)

    def properties(self):
        return self.bus.call(self.name, self.path, PROPERTIES, "GetAll", "s", self.interface)

    def __getitem__(self, name):
        return self.bus.call(self.name, self.path, PROPERTIES, "Get", "ss", self.interface, name)

    def signals(self, member=None):
        return self.bus.signals(self.interface, member, self.path)

    def changes(self, name):
        """The values that the property is announced to take from now on."""
        values = EventLog()

        def note(signal):
            if signal.args[0] == self.interface and name in signal.args[1]:
                values.append(signal.args[1][name])

        self.bus.subscribe(note, PROPERTIES, "PropertiesChanged", self.path)
        return values


class Bus:
    def __init__(self, address):
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        self._subscribers = []
        self.connection.add_filter(self._on_message)

    def call(self, name, path, interface, method, signature="", *args):
        """Returns the one result, a tuple of several, or None."""
        parameters = Variant(f"({signature})", args)
        try:
            reply = self.connection.call_sync(
                name, path, interface, method, parameters, None, Gio.DBusCallFlags.NONE, TIMEOUT * 1000, None
            ).unpack()
        except GLib.Error as error:
            raise BusError(error.message.removeprefix("GDBus.Error:")) from None
        return reply[0] if len(reply) == 1 else reply or None

    def remote(self, name, path, interface=None):
        return Remote(self, name, path, interface or name)

    def emit(self, path, interface, member, signature="", *args):
        self.connection.emit_signal(None, path, interface, member, Variant(f"({signature})", args))
        self.connection.flush_sync(None)

    def own(self, name):
        self.call(*_DAEMON, "RequestName", "su", name, 0)

    def has_name(self, name):
        return self.call(*_DAEMON, "NameHasOwner", "s", name)

    def wait_for_name(self, name):
        wait_for(lambda: self.has_name(name), f"the bus name {name}")

    def subscribe(self, callback, interface, member=None, path=None):
        """The callback gets each Signal on the connection's own thread, so it must not call the bus."""
        wanted = {"interface": interface, "member": member, "path": path}
        wanted = {key: value for key, value in wanted.items() if value}
        self._subscribers.append((wanted, callback))
        self.call(*_DAEMON, "AddMatch", "s", ",".join(f"{k}='{v}'" for k, v in {"type": "signal", **wanted}.items()))

    def signals(self, interface, member=None, path=None):
        """The matching signals from now on."""
        log = EventLog()
        self.subscribe(log.append, interface, member, path)
        return log

    def close(self):
        if not self.connection.is_closed():
            self.connection.close_sync(None)

    def _on_message(self, _connection, message, incoming):
        if incoming and message.get_message_type() == Gio.DBusMessageType.SIGNAL:
            seen = {"interface": message.get_interface(), "member": message.get_member(), "path": message.get_path()}
            body = message.get_body()
            for wanted, callback in self._subscribers:
                if wanted.items() <= seen.items():
                    callback(Signal(seen["member"], body.unpack() if body else (), seen["path"]))
        return message
