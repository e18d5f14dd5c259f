"""raopd with what it needs around it."""

import contextlib
import fcntl
import os
import plistlib
import pwd
import termios
import time
from pathlib import Path

from rig.waiting import TIMEOUT, wait_for

PORT = 7000
PREFERENCES = Path("/home/ovmc/.raopd/raopd.plist")


class Device:
    """By default the player is the scripted one, and `listen` pulls the audio in its place."""

    def __init__(self, rig, *options, real_player=False, model=None, env=None, journal=False):
        os.makedirs("/home/ovmc", exist_ok=True)
        self.rig = rig
        self.platform = rig.start_platform(model=model)
        self.card = rig.start_card() if real_player else None
        self.player = rig.start_player() if real_player else rig.start_scripted_player()
        self.senders = []  # Kept, because one that is collected closes its connection.
        self._puller = None
        self.start(*options, env=env, journal=journal)

    @staticmethod
    def write_log_settings(control):
        """Leaves a log-control string where raopd looks for one when it starts."""
        file = Path(pwd.getpwuid(os.getuid()).pw_dir, "Library/Preferences/raopd.plist")
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_bytes(plistlib.dumps({"logconfig": control}, fmt=plistlib.FMT_BINARY))

    def start(self, *options, env=None, journal=False):
        """With `journal`, as its unit starts it: each line of its log begins with the line's priority."""
        self.program = self.rig.start("raopd", *options, env=env, journal=journal)
        self.program.wait_for_log("Setting up zone server 0")

    def restart(self, *options):
        assert self.program.stop() == 0
        self.start(*options)

    def preferences(self):
        return plistlib.loads(PREFERENCES.read_bytes())

    def listen(self, seconds, bits=16):
        """The next audio at the producer socket. It is pulled in one request, which gives the receiver no pace to
        correct for, so that the samples are exact however busy the machine is."""
        if self._puller:
            with contextlib.suppress(EOFError):
                return self._puller.pull(int(seconds * 44100))
            self._puller.close()
        self._puller = self.rig.puller("airplay", bits=bits)
        # raopd places the stream from the pulls after the player's clock runs.
        told = self.program.log.count("clock_ready")
        self._puller.send_clock(0)
        self._puller.send_new_clock()
        wait_for(lambda: self.program.log.count("clock_ready") > told, "raopd to hear of the player's clock")
        return self._puller.pull(int(seconds * 44100))

    def wait_until_read(self, protocol, port, sending_socket=None):
        """Waits until the receiver has taken all that was sent to one of its ports."""

        def unread():
            unsent = sending_socket and any(fcntl.ioctl(sending_socket, termios.TIOCOUTQ, bytes(4)))
            rows = (
                line.split() for line in Path(f"/proc/{self.program.pid}/net/{protocol}").read_text().splitlines()[1:]
            )
            return unsent or any(row[1].endswith(f":{port:04X}") and int(row[4].split(":")[1], 16) for row in rows)

        deadline = time.monotonic() + TIMEOUT
        while unread():
            assert time.monotonic() < deadline, f"port {port} is not being read"
            time.sleep(0.0005)
