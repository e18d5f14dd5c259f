"""The device and its surroundings. Make it inside namespaces.start_isolated."""

import os
import signal
import socket
import subprocess
from pathlib import Path

from . import card, namespaces, network, platform, player
from .bus import Bus
from .paths import BIN, BUILD, LIB, LOGS, ROOT, RUNTIME
from .program import Program
from .puller import Puller
from .scripted_player import ScriptedPlayer
from .waiting import TIMEOUT, wait_for

_HERE = Path(__file__).parent
_SYSTEM_BUS = Path("/run/dbus/system_bus_socket")
# They outgrow GLib's quark table. Only the slow unwinder sees far enough into GLib for leak.supp to tell that leak.
_GSTREAMER_PROGRAMS = ("ovkplayerd", "upnp-rendererd")
_AVAHI_CONFIGURATION = """\
[server]
host-name={host}
use-ipv6=no
[publish]
publish-hinfo=no
publish-workstation=no
"""


def _clean_environment():
    """Keeps the host's proxies, sound server and desktop session away from all that the rig starts."""
    for name in list(os.environ):
        if name.lower().endswith("_proxy") or name.startswith(("PULSE_", "XDG_", "DBUS_", "DISPLAY")):
            del os.environ[name]
    os.environ.update(
        DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={_SYSTEM_BUS}",
        DBUS_SESSION_BUS_ADDRESS="disabled:",
        GIO_USE_VFS="local",
        GIO_USE_PROXY_RESOLVER="dummy",
        GST_REGISTRY=str(BUILD / "gstreamer-registry.bin"),
        TMPDIR="/tmp",
        XDG_CONFIG_HOME=str(RUNTIME / "config"),
        G_SLICE="always-malloc",
        UBSAN_OPTIONS="print_stacktrace=1",
        LSAN_OPTIONS=f"suppressions={ROOT}/tests/sanitizers/leak.supp:print_suppressions=0",
        TSAN_OPTIONS=f"suppressions={ROOT}/tests/sanitizers/thread.supp:ignore_noninstrumented_modules=1",
    )


class Rig:
    """The caller, its threads and its sockets stand on the peers' side of the cable; `start` puts a program on the
    device's side. Both sides share the file system and the bus. With `lan` there is no cable: all is on the
    caller's network."""

    def __init__(self, lan=False):
        _clean_environment()
        self.environment = {}  # added for every program started from now on
        self.open_files = None  # the limit on open files of every program started from now on, when set
        self.programs = []
        self._device_network = namespaces.open_network() if lan else network.connect_device()
        _SYSTEM_BUS.parent.mkdir()
        self.bus = Bus(self._start_bus(_SYSTEM_BUS, "dbus-daemon"))

    def on_device(self):
        """A context in which the sockets that this thread makes are the device's."""
        return namespaces.in_network(self._device_network)

    def add_wireless_link(self):
        network.add_wireless_link(self._device_network)

    def start(self, *command, **options):
        """Starts a program on the device. One of ours is named without its directory."""
        with self.on_device():
            return self.start_peer(*command, **options)

    def start_peer(self, *command, name=None, env=None, stop_signal=signal.SIGTERM, journal=False, **popen_arguments):
        """With `journal` the program's output is the journal's stream, as systemd names a unit's own."""
        log = LOGS / f"{len(self.programs):02d}-{name or Path(command[0]).name}.log"
        resolved = self._resolve(command)
        if self.open_files:  # prlimit runs the program in its own place, so the process is the program's
            resolved = ["prlimit", f"--nofile={self.open_files}", "--", *resolved]
        environment = self._environment(command, env)
        program = Program(resolved, log, environment, stop_signal, journal, **popen_arguments)
        self.programs.append(program)
        return program

    def run(self, *command, **options):
        """Runs a command on the device to its end; the result has returncode, stdout and stderr as text."""
        with self.on_device():
            return self.run_peer(*command, **options)

    def run_peer(self, *command, env=None, check=True, timeout=TIMEOUT, text=True, **run_arguments):
        result = subprocess.run(
            self._resolve(command), env=self._environment(command, env), capture_output=True, timeout=timeout, text=text,
            **run_arguments,
        )  # fmt: skip
        if check and result.returncode != 0:
            raise RuntimeError(f"{command} ended with status {result.returncode}: {result.stderr}")
        return result

    def start_platform(self, model=None, hostname=None):
        settings = {"ORVIK_STANDIN_MODEL": model, "ORVIK_STANDIN_HOSTNAME": hostname}
        program = self.start("platform-standin", env={name: value for name, value in settings.items() if value})
        self.wait_for_name(program, platform.NAME)
        return platform.Platform(self.bus, program)

    def start_card(self, rate=44100, bits=16, channels=2, record=True):
        """Call it before starting the programs that are to play to it."""
        started = card.Card(self, rate, bits, channels, record)
        self.environment.update(card.ENVIRONMENT)
        return started

    def start_player(self, *options, mute=None, **start_options):
        """`mute` names one of the player's mute plug-ins, "null" or "orvik-dsp", to be loaded from the build; the
        player must then log at "info" or "verbose", which show that it loaded it."""
        wait_for(lambda: not self.bus.has_name(player.NAME), "the previous player to leave the bus")
        options = options or ("--log-level", "info")
        if mute:
            plug_in = LIB / f"libovkplayer-plugin-mute-{mute}.so"
            options = (*options, "--plugin-mute-name", plug_in)
        program = self.start("ovkplayerd", *options, **start_options)
        self.wait_for_name(program, player.NAME)
        # Without it the player plays on unmuted, and a scenario would wait in vain for what the plug-in says.
        # The player loads it before it takes its name.
        if mute and f"PluginLoader: Loaded plugin: {plug_in}" not in program.log:
            raise RuntimeError(f"the player did not load {plug_in}: build ovkplayer-plugin-mute-{mute}")
        return player.Player(self.bus, program)

    def start_scripted_player(self):
        wait_for(lambda: not self.bus.has_name(player.NAME), "the previous player to leave the bus")
        return ScriptedPlayer(self.bus, self.new_bus_client())

    def new_bus_client(self):
        return Bus(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])

    def puller(self, client_name, rate=44100, bits=16, channels=2):
        """Connects to a source's producer socket; use it with the scripted player."""
        with self.on_device():
            return Puller(client_name, rate, bits, channels)

    def start_avahi(self):
        """The device's DNS-SD daemon, as orvik.local."""
        with self.on_device():
            return self._start_avahi("orvik", {})

    def start_peer_avahi(self):
        """A DNS-SD daemon for the peers, as peer.local. Returns the `env` in which avahi-browse and
        avahi-publish reach it."""
        env = {"DBUS_SYSTEM_BUS_ADDRESS": self._start_bus(RUNTIME / "peer-bus", "peer-dbus-daemon")}
        self._start_avahi("peer", env)
        return env

    def add_host(self, name, address=network.PEER_IP):
        with open("/etc/hosts", "a") as hosts:
            hosts.write(f"{address} {name}\n")

    def wait_for_name(self, program, name):
        program.wait_until(lambda: self.bus.has_name(name), f"the bus name {name}")

    def wait_for_port(self, program, port):
        """Waits until the device listens on a TCP port, without connecting to it."""
        with self.on_device():
            program.wait_until(lambda: network.is_listening(port), f"port {port}")

    def shut_down(self):
        """Stops the programs, latest first, and returns what was wrong with any of them."""
        return [fault for program in reversed(self.programs) for fault in program.shut_down()]

    def _resolve(self, command):
        own = BIN / command[0]
        return [str(own if own.is_file() else command[0]), *map(str, command[1:])]

    def _environment(self, command, extra):
        environment = {**os.environ, **self.environment, **{name: str(value) for name, value in (extra or {}).items()}}
        if Path(command[0]).name in _GSTREAMER_PROGRAMS:
            environment["LSAN_OPTIONS"] += ":fast_unwind_on_malloc=0:malloc_context_size=12"
        return environment

    def _start_bus(self, path, name):
        address = f"unix:path={path}"
        command = ("dbus-daemon", "--nofork", f"--config-file={_HERE}/bus.conf", f"--address={address}")
        daemon = self.start(*command, name=name)

        def accepting():
            with socket.socket(socket.AF_UNIX) as probe:
                return probe.connect_ex(str(path)) == 0

        daemon.wait_until(accepting, "its socket")
        return address

    def _start_avahi(self, host, env):
        configuration = RUNTIME / f"avahi-{host}.conf"
        configuration.write_text(_AVAHI_CONFIGURATION.format(host=host))
        os.makedirs("/run/avahi-daemon", exist_ok=True)
        daemon = f"avahi-daemon --no-drop-root --no-chroot --no-rlimits -f {configuration}"
        if env:  # The peers' daemon must not find the device's lock file.
            daemon = f"unshare --mount sh -c 'mount -t tmpfs tmpfs /run/avahi-daemon && exec {daemon}'"
        program = self.start_peer("sh", "-c", f"exec {daemon}", name=f"avahi-{host}", env=env)
        program.wait_for_log("Server startup complete")
        return program
