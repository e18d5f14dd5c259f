"""roon-readyd with what it needs around it."""

import os

from roon import sood
from roon.controller import Controller, Link

# A clock reading from the future counts as just taken, so the endpoint's clock stands still at its value.
_NEVER = 2**62


class Endpoint:
    """With the scripted player, unless it is given one."""

    def __init__(self, rig, platform, player=None):
        self.rig, self.platform = rig, platform
        self.player = player or rig.start_scripted_player()
        self.program = rig.start("roon-readyd")
        self.program.wait_for_log("unicast socket is bound to")
        # Before any session. A thread that is here now and carries the program's name keeps it, as a sanitizer's does.
        self.first_threads = frozenset(os.listdir(f"/proc/{self.program.pid}/task"))
        self.description, ip = sood.discover()
        self.address = (ip, int(self.description["tcp_port"]))

    def link(self):
        return Link(self.address)

    def controller(self):
        return Controller(self.address)

    def set_up(self, controller, rate=44100, bits=16, channels=2):
        """Plays the player's part in a set-up, and returns the puller."""
        controller.begin_setup(rate, bits, channels)
        puller = self.rig.puller("raat", rate, bits, channels)
        puller.send_clock(0, _NEVER)
        puller.send_new_clock()
        controller.finish_setup()
        return puller

    @staticmethod
    def set_clock(controller, puller, time_ns):
        puller.send_clock(time_ns, _NEVER)
        while controller.value("raat.output.get_local_time(token)") != time_ns:
            pass
