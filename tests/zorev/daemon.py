"""zorev-connectd and its debug console."""

from pathlib import Path

from rig.daemons import DAEMONS
from rig.waiting import wait_for

CONSOLE = Path("/tmp/quarn-debug")


def start_daemon(rig, env=None):
    daemon = DAEMONS["zorev-connectd"].start(rig, "eno0", "--enable-debug-port", "true", env=env)
    daemon.wait_for_log("STARTED")
    return daemon


def console(line):
    wait_for(CONSOLE.is_fifo, "the console")
    CONSOLE.write_text(line + "\n")
