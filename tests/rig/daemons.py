"""How each daemon beside the player is started on a whole device, and how to tell that it is up."""

import os
import secrets
import signal
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

from . import namespaces
from .paths import ROOT

ZOREV_STORE = Path("/opt/orvik/zorev/certs/Vantrell_Kx.dat")


def _make_credential_store(rig):
    if not ZOREV_STORE.exists():
        rig.environment.setdefault("ORVIK_ZOREV_STORE_PASSPHRASE", secrets.token_hex(16))
        rig.run(ROOT / "zorev/identity/make-credential-store", ZOREV_STORE)


def _free_renderer_description(_rig):
    """rygel's files stay as its package has them; a renderer that wrote one would change only the scenario's copy,
    where the scenarios look for it."""
    if not os.path.ismount("/usr/share/rygel"):
        namespaces.make_writable("/usr/share/rygel")


def _make_mount_directory(_rig):
    os.makedirs("/opt/action/mnt", exist_ok=True)


@dataclass(frozen=True)
class Daemon:
    program: str
    where: str  # for people
    component: str = None  # its id with the player
    port: int = None
    options: tuple = ()  # "{interface}" stands for the wired interface
    prepare: Callable = None
    stop_signal: int = signal.SIGTERM

    def start(self, rig, interface, *options, env=None, journal=False):
        if self.prepare:
            self.prepare(rig)
        own = [option.format(interface=interface) for option in self.options]
        return rig.start(self.program, *own, *options, env=env, stop_signal=self.stop_signal, journal=journal)

    def wait_until_up(self, rig, player, program):
        """Raises RuntimeError when the program ends instead."""
        if self.component:
            program.wait_until(lambda: self.component in player.registered(), "its registration")
        else:
            rig.wait_for_name(program, "com.vantrell.action")
        if self.port:
            rig.wait_for_port(program, self.port)


_ETHERNET = ("--ethernet", "{interface}")
_PLACEHOLDER_CLIENT_ID = "0" * 32

# In starting order: the bridge needs zorev-connectd.
DAEMONS = {
    daemon.program: daemon
    for daemon in [
        Daemon("ovkactiond", "com.vantrell.action on the bus", options=_ETHERNET, prepare=_make_mount_directory),
        Daemon("mcuinput", "com.vantrell.mcuinput on the bus", "mcuinput"),
        Daemon("a2dp-sinkd", "Bluetooth, through BlueZ", "bluetooth"),
        Daemon("upnp-rendererd", "SSDP, UDP 1900", "dlnarend", options=_ETHERNET, prepare=_free_renderer_description),
        Daemon("zorev-connectd", "TCP 2019", "divadarodudu", 2019, (), _make_credential_store, signal.SIGINT),
        Daemon("zorev-bridged", "/tmp/quarn-controller", "zorevcontrol"),
        Daemon("spotify-connectd", "TCP 8000", "spotifyconnect", 8000, ("-c", _PLACEHOLDER_CLIENT_ID)),
        Daemon("raopd", "TCP 7000", "airplay", 7000),
        Daemon("roon-readyd", "UDP 9003", "raat"),
    ]
}
