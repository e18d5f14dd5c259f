"""The DSP on the board's SPI bus, which the emulated machine lacks: the desk's simulator, on the node that the
player's mute plug-in opens through the board shim. Each exchange is appended to EXCHANGES as one line of
hexadecimal words, for the scenarios to read."""

import os
import socket
import threading

from simulator import Dsp

EXCHANGES = "/run/dsp-exchanges"


class ExchangeFile:
    """Takes the place of the simulator's list of exchanges. Line-buffered, so a line is whole once written."""

    def __init__(self, path):
        self.file = open(path, "a", buffering=1)

    def append(self, words):
        self.file.write(" ".join(f"{word:08x}" for word in words) + "\n")


def notify_ready():
    """Tells systemd that the node is served, so that the player starts after it."""
    address = os.environ["NOTIFY_SOCKET"]
    if address.startswith("@"):
        address = "\0" + address[1:]
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as notify:
        notify.sendto(b"READY=1", address)


dsp = Dsp()
dsp.exchanges = ExchangeFile(EXCHANGES)
notify_ready()
threading.Event().wait()
