"""The platform stand-in, as a scenario drives it."""

from .bus import Remote, Variant

NAME, PATH = "com.vantrell.platform", "/com/vantrell/platformmanager"


class Platform(Remote):
    """`call` reaches com.vantrell.platform itself, such as call("SetVolume", "is", 40, "remote")."""

    def __init__(self, bus, program):
        super().__init__(bus, NAME, PATH, NAME)
        self.program = program
        self._control = bus.remote(NAME, PATH, "com.vantrell.standin")

    def store(self, key, signature, value):
        """Sets what "Get" + key answers, without a signal: store("Model", "s", "ovi-4ra")."""
        self._control.call("Store", "sv", key, Variant(signature, value))

    def emit(self, member, signature, *args, path=PATH, interface=NAME):
        self._control.call("Emit", "ossv", path, interface, member, Variant(f"({signature})", args))

    def calls(self, member=None):
        """All calls so far as (member, arguments), or the arguments of one member's."""
        calls = [(name, tuple(args)) for name, args in self._control.call("Calls")]
        return [args for name, args in calls if name == member] if member else calls
