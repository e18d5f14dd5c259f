"""A player that plays nothing, so that a scenario can pull a source's PCM itself or send what the real one never does."""

import threading

from gi.repository import Gio, GLib

from .bus import PROPERTIES, Variant
from .paths import ROOT
from .player import IDLE, NAME, PAUSED, PLAYING, Player
from .waiting import EventLog

_REGISTRY, _PLAYABLES = "/com/vantrell/component", "/com/vantrell/playable"
_STATE, _QUEUE = "/com/vantrell/player/state", "/com/vantrell/player/queue"
_PLAYABLE, _MANAGER = "com.vantrell.playable", "org.freedesktop.DBus.ObjectManager"
_MANAGER_XML = f"""<node><interface name="{_MANAGER}">
  <method name="GetManagedObjects"><arg type="a{{oa{{sa{{sv}}}}}}" direction="out"/></method>
</interface></node>"""
_BLANK = {"s": "", "o": "/", "u": 0, "b": False}
_STATE_AFTER = {"Stop": IDLE, "Pause": PAUSED, "Resume": PLAYING, "StartPlayback": PLAYING}


def _definition(interface):
    xml = _MANAGER_XML if interface == _MANAGER else (ROOT / f"bus/codegen/{interface}.xml").read_text()
    return Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]


class ScriptedPlayer(Player):
    """Accepts every call and notes it in `calls` as (member, arguments). It keeps the master, the state and one
    current item. `answers` overrides what a method returns, such as answers["GetProgress"] = 1500."""

    def __init__(self, observer_bus, own_bus):
        super().__init__(observer_bus, program=None)
        self.calls = EventLog()
        self.answers = {"Master": True, "GetPollPeriod": 200, "GetSoftVolume": 100}
        self._own_bus = own_bus
        self._objects = {}  # path: (interface, {property: Variant})
        self._components = set()
        self._items = 0
        self._context = GLib.MainContext()
        threading.Thread(target=self._serve, daemon=True).start()
        observer_bus.wait_for_name(NAME)

    def set(self, path, **values):
        """Changes properties of one object and announces them."""
        interface, stored = self._objects[path]
        changed = {name: Variant(stored[name].get_type_string(), value) for name, value in values.items()}
        changed = {name: value for name, value in changed.items() if value != stored[name]}
        stored.update(changed)
        if changed:
            self._own_bus.emit(path, PROPERTIES, "PropertiesChanged", "sa{sv}as", interface, changed, [])

    def set_state(self, **values):
        self.set(_STATE, **values)

    def set_queue(self, **values):
        self.set(_QUEUE, **values)

    def emit(self, member, signature="", *args):
        """Sends a signal of the state interface, such as emit("Warning", "s", "text")."""
        self._own_bus.emit(_STATE, self.state.interface, member, signature, *args)

    def request(self, request, argument=0):
        self._own_bus.emit(_REGISTRY, self.registry.interface, "Request", "uu", request, argument)

    def withdraw(self, path):
        self._own_bus.emit(_PLAYABLES, _MANAGER, "InterfacesRemoved", "oas", path, [_PLAYABLE])
        del self._objects[path]

    def quit(self):
        self._own_bus.close()

    def expect_call(self, member):
        """The arguments of the next call of that method."""
        return self.calls.expect(lambda call: call[0] == member)[1]

    def _serve(self):
        self._context.push_thread_default()
        for remote in (self.registry, self.state, self.queue):
            self._export(remote.path, remote.interface)
        self._export(_PLAYABLES, _MANAGER)
        self._own_bus.own(NAME)
        GLib.MainLoop(self._context).run()

    def _export(self, path, interface):
        definition = _definition(interface)
        if definition.properties:
            blank = {p.name: Variant(p.signature, _BLANK[p.signature]) for p in definition.properties}
            self._objects[path] = (interface, blank)
        self._own_bus.connection.register_object(path, definition, self._on_call, self._on_get, self._on_set)

    def _on_get(self, _connection, _sender, path, _interface, name):
        return self._objects[path][1][name]

    def _on_set(self, _connection, _sender, path, _interface, name, value):
        self.calls.append(("Set", (name, value.unpack())))
        self.set(path, **{name: value.unpack()})
        return True

    def _on_call(self, _connection, _sender, path, _interface, member, parameters, invocation):
        args = parameters.unpack()
        result = self.answers.get(member, self._act(path, member, args))
        self.calls.append((member, args))
        signature = "".join(argument.signature for argument in invocation.get_method_info().out_args)
        result = _BLANK.get(signature) if result is None else result
        invocation.return_value(Variant(f"({signature})", (result,) if signature else ()))

    def _act(self, path, member, args):
        result = None
        match member:
            case "Register":
                result = self._register(f"{_REGISTRY}/{args[0]}")
            case "GetRegistered":
                result = sorted(self._components)
            case "GetManagedObjects":
                result = {p: {i: values} for p, (i, values) in self._objects.items() if i == _PLAYABLE}
            case "GetState" | "GetProgress":
                result = self._objects[_STATE][1][member.removeprefix("Get")].unpack()
            case "Master":
                self.set(_REGISTRY, CurrentMaster=path)
            case "NotifyPlaybackState":
                self.set_state(State=args[0])
            case "QueueItem":
                result = self._publish(path, *args[:3])
            case "StartPlayback":
                result = self._publish(path, *args[:3])
                self.set_queue(CurrentItem=result)
        if member in _STATE_AFTER:
            self.set_state(State=_STATE_AFTER[member])
        return result

    def _register(self, path):
        if path not in self._components:
            self._components.add(path)
            self._export(path, "com.vantrell.component.control")
            self._export(path, "com.vantrell.component.playback")
        return path

    def _publish(self, component_path, kind, uri, metadata):
        path = f"{_PLAYABLES}/{self._items:04d}"
        self._items += 1
        self._export(path, _PLAYABLE)
        given = {key.replace("-", ""): value for key, value in metadata.items()}
        given.update(kind=kind, uri=uri, component=component_path.rpartition("/")[2], publishedid=path)
        values = self._objects[path][1]
        values.update(
            {n: Variant(v.get_type_string(), given[n.lower()]) for n, v in values.items() if n.lower() in given}
        )
        self._own_bus.emit(_PLAYABLES, _MANAGER, "InterfacesAdded", "oa{sa{sv}}", path, {_PLAYABLE: values})
        return path
