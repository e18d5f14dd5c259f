"""How apps find zorev-connectd and share it, and what the speaker controller sees of that."""

import re
import signal

import pytest
from rig.daemons import DAEMONS
from rig.waiting import wait_for

from zorev.app import App
from zorev.controller import Link
from zorev.daemon import CONSOLE, console, start_daemon

DEVICE_ID = "561a3c9a58acb16ad01fa0cbf8e03e21"


@pytest.fixture
def bus_peers(rig):
    rig.start_platform()
    rig.start_scripted_player()


@pytest.fixture
def controller(rig, bus_peers):
    start_daemon(rig)
    link = Link.as_controller()
    link.expect("setShuffle", shuffle=False)
    return link


def cast(controller):
    app = App()
    app.start_session()
    controller.expect("requestResources")
    controller.send("grantResources", requestId=1)
    app.expect("notifySessionStarted")
    return app


def test_the_device_is_found(rig, bus_peers):
    rig.start_avahi()
    peer = rig.start_peer_avahi()
    daemon = start_daemon(rig)

    def resolved():
        lines = rig.run_peer("avahi-browse", "-prt", "_divadarodudu._tcp", env=peer).stdout.splitlines()
        return next((line for line in lines if line.startswith("=")), None)

    record = wait_for(resolved, "the advertisement")
    txt = dict(re.findall(r'"(\w+)=([^"]*)"', record))
    assert ";2019;" in record and set(txt) == {"mn", "ca", "id", "fn", "ve"}
    assert (txt["id"], txt["ve"]) == (DEVICE_ID, "1")
    console("dump mdns config")
    daemon.wait_for_log(DEVICE_ID)


def test_the_device_is_found_again_after_its_dns_sd_daemon_restarts(rig, bus_peers):
    avahi = rig.start_avahi()
    peer = rig.start_peer_avahi()
    start_daemon(rig)

    def browse():
        return rig.run_peer("avahi-browse", "-prt", "_divadarodudu._tcp", env=peer).stdout

    wait_for(lambda: f"{DEVICE_ID};_divadarodudu._tcp" in browse(), "the advertisement")
    for restart in range(2):
        avahi.stop()
        wait_for(lambda: not browse(), "the withdrawal")
        avahi = rig.start_avahi()
        wait_for(lambda: f"{DEVICE_ID};_divadarodudu._tcp" in browse(), f"the advertisement after restart {restart}")


def test_a_session_is_started_joined_taken_over_and_revoked(controller):
    assert controller.frames[0] == b'\xff\x02\x00\x31{"command": "setRepeatMode", "repeatMode": "OFF"}\xff\x03'
    first = App()
    first.send("play")
    first.start_session()
    controller.expect("notifySessionState", state=1)
    controller.expect("requestResources")
    controller.send("grantResources", requestId=5)
    controller.expect("notifyRequestResult", requestId=5, resultCode=0)
    session = first.expect("notifySessionStarted", joined=False)["sessionId"]
    first.expect("notifyDeviceStatusChanged")
    assert len(first.texts) == 2 and '"level": 0.20000000000000001' in first.texts[1]

    second = App()
    second.start_session()
    second.expect("notifySessionStarted", joined=True, sessionId=session)

    third = App()
    third.start_session(credential="2")
    for app in (first, second):
        app.expect("notifySessionEnded", suspended=False)
        assert app.wait_for_close() == 1000
    controller.expect("notifySessionState", state=3)
    controller.expect("notifySessionState", state=2)

    controller.send("revokeResources", requestId=6)
    controller.expect("releaseResources")
    controller.expect("notifySessionState", state=0)
    controller.expect("notifyRequestResult", requestId=6, resultCode=0)
    assert third.wait_for_close() == 1000


def test_a_level_out_of_range_goes_nowhere(controller):
    app = cast(controller)
    assert app.call("setVolume", level=50) == 1001
    assert app.call("setVolume", level=0.5) == 0
    assert controller.expect("setVolumeMute")["volume"]["level"] == 0.5


def test_an_oversized_title_leaves_the_controller_link_in_step(controller):
    app = cast(controller)
    for title in ("x" * 70000, "short"):
        app.send("loadLocalQueue", currentMediaInfo={"srcUrl": "http://host/a", "metadata": {"title": title}})
    assert controller.expect("notifyMediaChanged")["mediaInfo"]["metadata"]["title"] == "short"


def test_a_controller_that_dies_before_its_grant_does_not_block_the_session(controller):
    app = App()
    app.start_session()
    controller.expect("requestResources")
    controller.drop()
    app.expect("notifySessionStarted")


@pytest.mark.parametrize("moment", ["STARTING", "STARTED"])
def test_an_interrupt_ends_the_daemon_in_order(rig, bus_peers, moment):
    daemon = DAEMONS["zorev-connectd"].start(rig, "eno0", "--enable-debug-port", "true")
    daemon.wait_for_log(moment)
    assert daemon.stop(signal.SIGINT) == 0
    assert "STOPPING" in daemon.log and "STOPPED" in daemon.log and not CONSOLE.exists()
