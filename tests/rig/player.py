"""The player, as other components see it on the bus."""

from .bus import BusError, Variant
from .waiting import TIMEOUT, wait_for

NAME = "com.vantrell.player"
IDLE, PAUSED, PLAYING = range(3)
HTTP, HTTP_LIVE, LOCAL_FILE, NETWORK_FILE, SOCKET, AVDTP, NULL = range(1, 8)
NEXT, PREVIOUS, STOP, PAUSE, PAUSE_TOGGLE, RESUME, SEEK, STANDBY = (1 << bit for bit in range(8))


def _dictionary(values):
    """An a{sv} of metadata or format keys from plain values."""

    def boxed(key, value):
        signature = "y" if key in ("channels", "bits-per-sample") else {bool: "b", int: "u", str: "s"}[type(value)]
        return Variant(signature, value)

    return {key: v if isinstance(v, Variant) else boxed(key, v) for key, v in (values or {}).items()}


class Component:
    """A registered component: control.call("Pause"), playback.call("PlayItem", "u", 0)."""

    def __init__(self, bus, path):
        self.path = path
        self.control = bus.remote(NAME, path, "com.vantrell.component.control")
        self.playback = bus.remote(NAME, path, "com.vantrell.component.playback")

    def master(self):
        assert self.control.call("Master")
        return self

    def play(self, kind, uri, metadata=None, format=None):
        item = (kind, str(uri), _dictionary(metadata), _dictionary(format))
        return self.playback.call("StartPlayback", "usa{sv}a{sv}", *item)

    def queue(self, kind, uri, metadata=None, format=None, position=-1, reshuffle=False):
        item = (kind, str(uri), _dictionary(metadata), _dictionary(format))
        return self.playback.call("QueueItem", "usa{sv}a{sv}ib", *item, position, reshuffle)


class Player:
    def __init__(self, bus, program):
        self.bus, self.program = bus, program
        self.registry = bus.remote(NAME, "/com/vantrell/component", "com.vantrell.component")
        self.state = bus.remote(NAME, "/com/vantrell/player/state", "com.vantrell.player.state")
        self.queue = bus.remote(NAME, "/com/vantrell/player/queue", "com.vantrell.player.queue")

    def register(self, id, controller=False, request_mask=0):
        return Component(self.bus, self.registry.call("Register", "sbu", id, controller, request_mask))

    def registered(self):
        return [path.rpartition("/")[2] for path in self.registry.call("GetRegistered")]

    def master(self):
        return self.registry["CurrentMaster"].rpartition("/")[2]

    def playable(self, path):
        return self.bus.remote(NAME, path, "com.vantrell.playable")

    def current_item(self):
        """The properties of the current playable; empty when there is none."""
        try:
            return self.playable(self.queue["CurrentItem"]).properties()
        except BusError:
            return {}

    def wait_for_component(self, id):
        wait_for(lambda: id in self.registered(), f"{id} to register")

    def wait_for_master(self, id):
        wait_for(lambda: self.master() == id, f"{id} to be master")

    def wait_for_state(self, state, timeout=TIMEOUT):
        wait_for(lambda: self.state["State"] == state, f"player state {state}", timeout)

    def wait_for_item(self, timeout=TIMEOUT, **properties):
        """Waits for a current item with these properties, such as TrackName="One", and returns all of them."""

        def matching():
            item = self.current_item()
            return properties.items() <= item.items() and item

        return wait_for(matching, f"a current item with {properties}", timeout)
