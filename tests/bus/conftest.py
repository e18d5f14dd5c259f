import subprocess
import threading

import pytest

from rig import EventLog


class Shell:
    """ovdbus-shell: shell("get_model", 64) gives "1 ovm-1", and callbacks collect in `events`."""

    def __init__(self, rig):
        self.program = rig.start("ovdbus-shell", stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.events, self._answers = EventLog(), EventLog()
        threading.Thread(target=self._read, daemon=True).start()
        rig.wait_for_name(self.program, "com.vantrell.shell")
        self("is_current_master")

    def __call__(self, *words):
        self.program.process.stdin.write("\t".join(map(str, words)).encode(errors="surrogateescape") + b"\n")
        return self._answers.expect(lambda _: True)

    def _read(self):
        for line in self.program.process.stdout:
            (self.events if line.startswith(b"!") else self._answers).append(line[2:-1].decode())


@pytest.fixture
def platform(rig):
    return rig.start_platform()


@pytest.fixture
def player(rig):
    return rig.start_scripted_player()


@pytest.fixture
def shell(rig, platform, player):
    """Registered with the scripted player."""
    shell = Shell(rig)
    assert shell("register") == "1"
    yield shell
    shell.program.process.stdin.close()
    assert shell.program.wait() == 0
    assert "CRITICAL" not in shell.program.log
