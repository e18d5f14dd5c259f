"""Starting, advertising, zones and stopping."""

import errno
import json
import os
import re
import signal
import socket

import pytest

from airplay import media
from airplay.browser import Browser
from airplay.clocks import Grandmaster, TimingServer, udp_socket
from airplay.device import PORT, PREFERENCES, Device
from airplay.rtsp import RtspConnection, encode_message
from airplay.sender import L16, MEDIA_REMOTE, LegacySender, PairedSender, Sender
from rig import namespaces
from rig.network import DEVICE_IP, DEVICE_IP6
from rig.waiting import TIMEOUT, wait_for

FEATURES = "0x405FCA00,0x1C340"


def test_both_services_are_advertised_and_follow_group_password_and_name(rig):
    rig.start_avahi()
    browser = Browser(rig)
    device = Device(rig, "-n", "Kitchen")
    airplay = browser.wait_for("_airplay._tcp", "Kitchen - 0", features=FEATURES, port=PORT, flags="0x4", gcgl="0")
    raop = browser.wait_for("_raop._tcp", "001A2B3C4D5E@Kitchen - 0", ft=FEATURES, port=PORT, fv="p20.47.0")
    assert airplay["gid"] == airplay["pi"] == airplay["deviceid"] == "00:1A:2B:3C:4D:5E"
    assert airplay["pk"] == raop["pk"] and "pw" not in raop

    sender = PairedSender(device)
    sender.set_up(groupUUID="G", senderSupportsRelay=True, groupContainsGroupLeader=True)
    browser.wait_for("_airplay._tcp", "Kitchen - 0", gid="G", gcgl="1", isGroupLeader="0", flags="0x804")
    sender.request("TEARDOWN")
    sender.configure(Device_Name="Den", Password="sesame")
    browser.wait_for("_airplay._tcp", "Den", gid=airplay["pi"], flags="0x84")
    browser.wait_for("_raop._tcp", "001A2B3C4D5E@Den", pw="true")


def test_the_advertisement_comes_back_with_the_dns_sd_daemon(rig):
    avahi = rig.start_avahi()
    device = Device(rig, "-n", "Kitchen")
    device.program.wait_for_log("Registered Bonjour", count=2)
    avahi.stop()
    device.program.wait_for_log("### Bonjour failed, retrying")
    rig.start_avahi()
    Browser(rig).wait_for("_airplay._tcp", "Kitchen - 0")


def test_the_device_describes_itself(rig):
    device = Device(rig, "-n", 'The "Den"')
    sender = Sender(device)
    options = sender.request("OPTIONS", "*")
    assert options.headers["Server"] == "AirTunes/366.0" and "FLUSHBUFFERED" in options.headers["Public"]

    info = sender.request("GET", "/info?txtAirPlay").plist
    assert (info["features"], info["statusFlags"], info["PTPInfo"]) == (0x1C340405FCA00, 4, "PTP-AirPlay;2.0.7")
    assert info["txtAirPlay"].startswith(b"\x05acl=0\x1adeviceid=00:1A:2B:3C:4D:5E")
    answer = rig.run_peer("curl", "-s", "-H", "Content-Type: application/json", f"http://{DEVICE_IP}:{PORT}/info")
    assert json.loads(answer.stdout)["name"] == 'The "Den" - 0'
    sender.request("GET", "/logs", expect=404)


def test_zones_keep_their_names_and_share_the_output_in_turn(rig):
    device = Device(rig, "-n", "Kitchen")
    device.restart("-n", "Hall", "-z", "2")
    device.program.wait_for_log("Setting up zone server 1 of 2")
    assert [device.preferences()[zone]["name"] for zone in (0, 1)] == ["Kitchen - 0", "Hall - 1"]
    assert PREFERENCES.stat().st_mode & 0o777 == 0o600

    first, second = LegacySender(device), LegacySender(device, port=PORT + 1)
    assert second.request("GET", "/info").plist["deviceID"] == "00:1A:2B:3C:4D:5F"
    first.start(L16)
    first.set_text("volume: -15")
    first.set_parameter("application/x-dmap-tagged", media.dmap(minm="First"))
    second.start(L16, expect=500)
    second.set_parameter("application/x-dmap-tagged", media.dmap(minm="Second"))
    second.request("TEARDOWN")
    assert first.get_text("volume") == "volume: -14.848485\r\n"
    first.set_parameter("application/x-dmap-tagged", media.dmap(asar="Ann"))
    device.player.wait_for_item(TrackName="First", ArtistName="Ann")
    device.listen(0.01)
    assert "Stop" not in dict(device.player.calls)
    first.request("TEARDOWN")
    second.start(L16)


@pytest.mark.parametrize(
    "line, percent, answer",
    [(None, 60, "-12.121212"), ("volume: -144", 0, "-144.000000")],
    ids=["none set", "muted meanwhile"],
)
def test_a_zone_set_up_while_another_played_takes_its_own_volume_when_it_starts(rig, line, percent, answer):
    device = Device(rig, "-z", "2")
    device.program.wait_for_log("Setting up zone server 1 of 2")
    first, second = LegacySender(device), LegacySender(device, port=PORT + 1)
    first.start(L16)
    first.set_text("volume: 0")
    wait_for(lambda: device.platform.calls("SetVolume")[-1:] == [(100, "airplay")], "the first zone's volume")
    second.set_up(L16)
    if line:
        second.set_text(line)
    first.request("TEARDOWN")
    second.request("RECORD")
    wait_for(lambda: device.platform.calls("SetVolume")[-1:] == [(percent, "airplay")], "the second zone's volume")
    assert second.get_text("volume") == f"volume: {answer}\r\n"


def fill(directory):
    """Leaves the tmpfs at `directory` with no free block."""
    filler = os.open(f"{directory}/filler", os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        while os.write(filler, bytes(4096)):
            pass
    except OSError as error:
        assert error.errno == errno.ENOSPC
    finally:
        os.close(filler)
    assert os.statvfs(directory).f_bavail == 0


def fill_tmp():
    """Leaves the scenario's /tmp with no free block."""
    remount = 0x20
    usage = os.statvfs("/tmp")
    used = (usage.f_blocks - usage.f_bfree) * usage.f_frsize
    namespaces.mount("tmpfs", "/tmp", "tmpfs", remount, f"mode=1777,size={used + (1 << 20)}")
    fill("/tmp")


def test_it_runs_and_answers_with_tmp_full(rig):
    fill_tmp()
    device = Device(rig)
    sender = LegacySender(device)
    sender.start(L16)
    assert Sender(device).request("OPTIONS", "*").headers["Server"] == "AirTunes/366.0"
    sender.request("TEARDOWN")
    assert device.program.stop() == 0


def test_request_dumps_reach_the_journal_as_debugging_output(rig):
    """The journal broadcasts an emergency to every terminal; a dump that an owner turns on must not be one."""
    Device.write_log_settings("AirPlayReceiverServerHTTP:level=verbose")
    device = Device(rig, journal=True)
    Sender(device).request("GET", "/info")
    device.program.wait_for_log("HTTP RESPONSE")
    lines = device.program.log.splitlines()
    dump = [line for line in lines if "CSeq: " in line or "HTTP REQUEST" in line or "HTTP RESPONSE" in line]
    assert len(dump) >= 4 and all(line.startswith("<7>") for line in dump), dump
    assert not [line for line in lines if line.startswith(("<0>", "<1>", "<2>"))]


def test_a_name_or_password_that_cannot_be_stored_is_refused_and_not_taken(rig):
    device = Device(rig, "-n", "Kitchen")
    stored = PREFERENCES.read_bytes()
    namespaces.mount("tmpfs", str(PREFERENCES.parent), "tmpfs", 0, "mode=0775,size=1m")
    PREFERENCES.write_bytes(stored)
    fill(PREFERENCES.parent)
    sender = PairedSender(device)
    sender.configure(expect=500, Device_Name="Den")
    sender.configure(expect=500, Password="sesame")
    assert sender.request("GET", "/info").plist["name"] == "Kitchen - 0"
    LegacySender(device).start(L16)
    device.restart()
    assert Sender(device).request("GET", "/info").plist["name"] == "Kitchen - 0"


def test_it_registers_again_with_a_restarted_player(rig):
    device = Device(rig)
    device.player.quit()
    device.player = rig.start_scripted_player()
    assert device.player.expect_call("Register") == ("airplay", False, 111)


def test_it_stops_while_waiting_for_a_silent_sender(rig):
    device = Device(rig)
    sender, silent = LegacySender(device), udp_socket()
    sender.request("ANNOUNCE", headers={"Content-Type": "application/sdp"}, body=sender.describe(L16))
    transport = f"RTP/AVP/UDP;timing_port={silent.getsockname()[1]}"
    sender.connection.send(encode_message("SETUP /1 RTSP/1.0", {"Transport": transport}))
    silent.settimeout(TIMEOUT)  # the device asks again until it gives up, so one lost request does not matter
    silent.recv(100)
    assert device.program.stop(signal.SIGINT) == 0
    assert "Too many time negotiate failures" not in device.program.log


@pytest.mark.parametrize("port", ["timing", "event"])
def test_a_request_that_waits_for_another_port_of_its_sender_holds_only_its_own_connection(rig, port):
    device, clock = Device(rig), TimingServer(answering=port != "timing")
    sender = LegacySender(device, clock)
    sender.request("ANNOUNCE", headers={"Content-Type": "application/sdp"}, body=sender.describe(L16))
    transport = f"RTP/AVP/UDP;unicast;mode=record;control_port=6001;timing_port={clock.port};events"
    sender.connection.send(encode_message("SETUP /1 RTSP/1.0", {"CSeq": "2", "Transport": transport}))
    if port == "timing":
        assert clock.asked.wait(TIMEOUT)
    else:
        events = re.search(r"event_port=(\d+)", sender.connection.receive().headers["Transport"])[1]
        sender.connection.send(encode_message("RECORD /1 RTSP/1.0", {"CSeq": "3"}))
        device.program.wait_for_log("Record (")

    another_address = RtspConnection(socket.create_connection((DEVICE_IP6, PORT), TIMEOUT))
    assert another_address.request("OPTIONS", "*").status == 200
    # Answered late, the waiting request still succeeds.
    if port == "timing":
        clock.answering.set()
    else:
        channel = RtspConnection.connect(DEVICE_IP, int(events))  # open until the answer has come
    assert sender.connection.receive().status == 200


def test_a_relay_that_waits_for_the_playing_sender_holds_only_its_own_connection(rig):
    device = Device(rig)
    remote = PairedSender(device).start(isRemoteControlOnly=True, timingProtocol="None")
    master = PairedSender(device, holding="remoteConrolSessionCreate").start()
    relay = {"type": 130, "clientTypeUUID": MEDIA_REMOTE, "clientUUID": "phone"}
    setup = encode_message(f"SETUP rtsp://{DEVICE_IP}/1 RTSP/1.0", {"CSeq": "9"}, plist={"streams": [relay]})
    remote.connection.send(setup)
    master.events.expect(lambda event: event.get("type") == "remoteConrolSessionCreate")

    another_address = RtspConnection(socket.create_connection((DEVICE_IP6, PORT), TIMEOUT))
    assert another_address.request("OPTIONS", "*").status == 200
    master.released.set()  # Answered late, the relay still stands.
    assert remote.connection.receive().status == 200


def test_a_sender_takes_over_from_one_whose_setup_waits_for_its_timing(rig):
    device, silent = Device(rig), TimingServer(answering=False)
    waiting = LegacySender(device, silent)
    waiting.request("ANNOUNCE", headers={"Content-Type": "application/sdp"}, body=waiting.describe(L16))
    transport = f"RTP/AVP/UDP;unicast;mode=record;control_port=6001;timing_port={silent.port}"
    waiting.connection.send(encode_message("SETUP /1 RTSP/1.0", {"CSeq": "2", "Transport": transport}))
    assert silent.asked.wait(TIMEOUT)
    LegacySender(device).start(L16)
    with pytest.raises(EOFError):
        waiting.connection.receive()


def test_a_paired_sender_takes_over_from_one_whose_first_setup_waits_for_its_timing(rig):
    # A first SETUP that already lists a stream has announced nothing until its answer.
    device, silent = Device(rig), TimingServer(answering=False)
    waiting = PairedSender(device, silent)
    setup = {"sourceVersion": "380.10", "timingPort": silent.port, "streams": [{"type": 96, "ct": 2}]}
    waiting.connection.send(encode_message(f"SETUP rtsp://{DEVICE_IP}/1 RTSP/1.0", {"CSeq": "9"}, plist=setup))
    assert silent.asked.wait(TIMEOUT)
    PairedSender(device).start()
    assert "Hijacking connection" in device.program.log  # Not left to give up on its own half a minute later.
    with pytest.raises(EOFError):
        waiting.connection.receive()


def test_it_does_not_start_without_the_player(rig):
    rig.start_platform()
    PREFERENCES.parents[1].mkdir(exist_ok=True)
    result = rig.run("raopd", check=False)
    assert result.returncode == 1 and result.stderr.endswith("orvik failed bye !!\n")


def test_what_it_sends_is_well_formed_to_a_protocol_analyser(rig, tmp_path):
    device, capture = Device(rig), tmp_path / "capture.pcap"
    recorder = rig.start_peer("tcpdump", "-Z", "root", "-i", "eno0", "--immediate-mode", "-U", "-w", capture)
    recorder.wait_for_log("listening on")
    stream = LegacySender(device).start(L16)
    packets = stream.pack(media.l16(media.noise(352 * 4)))
    stream.send(packets[number] for number in (0, 2, 3))
    PairedSender(device, Grandmaster()).start().wait_until_synchronised()
    recorder.stop()

    def dissect(condition, field):
        ports = ["-d", f"tcp.port=={PORT},rtsp", "-d", f"udp.port=={stream.data_port},rtp"]
        return rig.run_peer(
            "tshark", "-r", capture, *ports, "-Y", condition, "-T", "fields", "-e", field
        ).stdout.split()

    assert dissect("rtsp.response", "rtsp.status")[:3] == ["200"] * 3
    assert dissect("rtp", "rtp.seq")[:3] == ["65530", "65532", "65533"]
    assert "0x01" in dissect(f"ptp && ip.src=={DEVICE_IP}", "ptp.v2.messagetype")
    assert not dissect(f"ptp && _ws.malformed && ip.src=={DEVICE_IP}", "frame.number")
