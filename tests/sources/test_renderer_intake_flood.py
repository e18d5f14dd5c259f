"""upnp-rendererd's own event intake on loopback while a local process opens connections to it as fast as it can:
a subscriber on the LAN hears every change all the same."""

import signal
import subprocess
import sys
import time

import pytest

from sources.control_point import ControlPoint
from sources.test_renderer_event_intake import EVENT_WAIT, RENDERING_CONTROL, Subscriber, action, intake_ports

FLOODERS = 4  # for each port on loopback
# Each flooder holds its latest links open, silent, so that what the renderer has accepted stays at its gate.
FLOOD = r"""
import collections, errno, socket, sys
held, opened = collections.deque(), 0
try:
    while True:
        link = socket.socket()
        link.setblocking(False)
        if link.connect_ex(("127.0.0.1", int(sys.argv[1]))) not in (0, errno.EINPROGRESS):
            link.close()
            continue
        opened += 1
        held.append(link)
        if len(held) > 64:
            held.popleft().close()
except KeyboardInterrupt:
    print(opened)
"""


# Eight processes that take a core each for a minute. And it does not hold in every run yet: the gate no longer
# lets strangers push GUPnP's connection out, but some changes still never reach the subscriber, most likely
# because the flood keeps the kernel's queue of connections to the intake full and GUPnP's connection finds no
# room there try after try.
@pytest.mark.deep
@pytest.mark.deadline(300)
def test_a_local_flood_of_connections_to_the_event_intake_keeps_no_event_from_a_subscriber(rig, renderer):
    control_point = ControlPoint()
    subscriber = Subscriber(control_point, RENDERING_CONTROL)
    ports = intake_ports(renderer.process.pid)
    with rig.on_device():
        flooders = [subprocess.Popen([sys.executable, "-c", FLOOD, str(port)], stdout=subprocess.PIPE, text=True)
                    for port in ports for _ in range(FLOODERS)]
    started = time.monotonic()
    heard, slowest = 0, 0
    try:
        time.sleep(2)  # the flood at its full rate
        for volume in range(10, 30):
            action(subscriber.proxy, "SetVolume", Channel="Master", DesiredVolume=str(volume))
            # The flood keeps the kernel's queue of connections to the intake full, so GUPnP's may wait for its
            # connection to be tried again, a second and then two more later.
            asked = time.monotonic()
            heard += subscriber.heard(lambda state: state.get("Volume") == str(volume), seconds=EVENT_WAIT)
            slowest = max(slowest, time.monotonic() - asked)
            assert all(flooder.poll() is None for flooder in flooders), "the flood ended before the changes did"
            time.sleep(0.5)
    finally:
        for flooder in flooders:
            flooder.send_signal(signal.SIGINT)
        opened = sum(int(flooder.communicate()[0] or 0) for flooder in flooders)
        rate = opened / (time.monotonic() - started)
    print(f"heard {heard} of 20, the slowest in {slowest:.1f} s; the flood began {opened} connections to {len(ports)}"
          f" ports, {rate:.0f} a second")
    assert rate > 5000, f"the flood began only {rate:.0f} connections a second"
    assert heard == 20, f"the subscriber heard {heard} of 20 volume changes under {rate:.0f} connections a second"
