"""Every daemon at once, with a listener for each source."""

import os

from device.listeners import LISTENERS, RATE
from rig import audio, network
from rig import player as p
from rig.daemons import DAEMONS
from rig.waiting import wait_for

PLAYER = "ovkplayerd"


class WholeDevice:
    """`listeners` and `programs` go by the programs' names. `environment` has additions for single programs. With
    `journal` each program writes to the journal's stream, as its unit does."""

    def __init__(self, rig, environment=None, record=True, journal=False):
        os.makedirs("/home/ovmc", exist_ok=True)
        self.rig, self._environment, self._journal = rig, environment or {}, journal
        self.platform, self.card = rig.start_platform(), rig.start_card(record=record)
        rig.start_avahi()
        self.listeners = {listener.program: listener(self) for listener in LISTENERS}
        self.programs = {}
        for name in (PLAYER, *DAEMONS):
            self.start(name)

    def start(self, name):
        listener = self.listeners.get(name)
        if name == PLAYER:
            self.player = self.rig.start_player("--log-level", "warning", journal=self._journal)
            self.programs[name] = self.player.program
        else:
            options, env = (listener.options, listener.environment) if listener else ((), {})
            env = env | self._environment.get(name, {})
            self.programs[name] = DAEMONS[name].start(self.rig, network.INTERFACE, *options, env=env, journal=self._journal)
        self._wait_until_up()
        if listener:
            listener.wait_until_ready()

    def hear(self, listener, hertz):
        """Has the listener start a session, and waits until the card and the player's metadata show it."""
        self.card.forget()
        title = listener.play(hertz, f"{hertz}Hz")
        self.player.wait_for_item(TrackName=title)
        self.player.wait_for_state(p.PLAYING)
        if listener.audible:
            wait_for(lambda: self._is_sounding(hertz), f"{hertz} Hz through {listener.program}")
        else:
            self.card.wait_for_silence()

    def _is_sounding(self, hertz):
        latest = self.card.heard()[-RATE // 4 :]
        return len(latest) == RATE // 4 and abs(audio.pitch(latest) - hertz) < 10

    def _wait_until_up(self):
        for name, program in self.programs.items():
            if name != PLAYER and program.running:
                DAEMONS[name].wait_until_up(self.rig, self.player, program)
